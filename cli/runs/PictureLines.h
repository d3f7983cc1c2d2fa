// One picture's lines in a series on their way from the worker that samples it to standard
// output, and the one budget that every picture waiting for its turn shares: bytes in memory,
// bytes in unnamed files in $TMPDIR, and open files. The picture whose turn it is needs none of
// it (its lines go on to be printed as they come), so a run never waits on itself, and what is
// printed does not depend on the budget, the number of workers or the room in $TMPDIR.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

class TLinesBudget {
 public:
  struct TUse {
    std::size_t memory = 0;  // bytes of lines held in memory
    std::uint64_t disk = 0;  // bytes of lines in temporary files
    std::size_t files = 0;   // temporary files open
  };

  explicit TLinesBudget(TUse limits) : limits_(limits) {}
  TLinesBudget(const TLinesBudget&) = delete;
  TLinesBudget& operator=(const TLinesBudget&) = delete;

  // The run is ending: every wait ends, and Append throws from now on.
  void Stop();
  // The most that waiting pictures held at once, and the limits as they stand (lowered when the
  // temporary folder refused a file or a write).
  TUse Peak() const;
  TUse Limits() const;
  TUse Used() const;  // what waiting pictures hold now

 private:
  friend class TPictureLines;
  void Use(std::size_t memory, std::uint64_t disk, std::size_t files);
  void Release(std::size_t memory, std::uint64_t disk, std::size_t files);

  // What one more picture may take to start while others wait: three times the largest piece of
  // lines seen (the samples behind a piece, and its text), and at first a megabyte.
  std::size_t Share() const;

  mutable std::mutex m_;
  std::condition_variable room_;   // workers: room was made, or a picture's turn came
  std::condition_variable lines_;  // the printer: lines came, or a picture is done
  TUse limits_, used_, peak_;
  std::size_t running_ = 0;       // pictures begun and not finished
  std::size_t reserved_ = 0;      // what running pictures' decoding takes
  std::size_t largestPiece_ = 0;  // the largest piece of lines appended
  bool finishedOne_ = false;
  bool stopped_ = false;
};

class TPictureLines {
 public:
  // A picture that waits for its turn in `budget` until Turn().
  explicit TPictureLines(TLinesBudget& budget) : budget_(&budget) {}
  // A picture whose turn it always is, on the printing thread: its lines go straight to `put`.
  explicit TPictureLines(std::function<void(std::string_view)> put) : put_(std::move(put)) {}
  TPictureLines(const TPictureLines&) = delete;
  TPictureLines& operator=(const TPictureLines&) = delete;
  ~TPictureLines();  // gives its share of the budget back

  // The worker's side. Before the picture's work: waits while the pictures already running and
  // the lines that wait leave no room for one more, unless its turn has come. Throws as Append.
  void Begin();
  // The memory the picture's decoding takes, told once its size is known and before it is
  // decoded: counted in the budget until Finish. Waits while other pictures' reservations and the
  // lines that wait leave no room for it, unless its turn has come or no other picture holds a
  // reservation. Throws as Append.
  void Reserve(std::size_t bytes);
  // Adds whole lines: held in memory or on disk while the budget has room,
  // else waits for room or for the picture's turn. Throws what the run's interrupt raises once a
  // signal ends the run, and Exception once the budget is stopped.
  void Append(std::string_view lines);
  // No more lines will come: the picture is done, or failed, when what it held is dropped at
  // once (lines it had to print as they came, when the temporary folder had no room, stay).
  void Finish(bool failed = false);

  // The printer's side, when the picture's turn has come: once Finish was called, hands every
  // line on to `put` in order (none when the picture failed), in pieces that each end at a
  // line's end, and returns with the budget's share given back. Only when the temporary folder
  // had no room for its lines are they handed on as they come. `idle` is called every twentieth of
  // a second while it waits. Throws Exception when a temporary file cannot be read back.
  void Turn(const std::function<void(std::string_view)>& put, const std::function<void()>& idle);

  // A picture's lines past this go to a temporary file, when the budget allows, rather than
  // taking the memory of many pictures that wait.
  static constexpr std::size_t kHeld = 1 << 20;
  // What the picture whose turn it is may hold before the printer has taken it.
  static constexpr std::size_t kStreamed = 1 << 18;

 private:
  // With the budget's lock held: keeps `lines` in memory, or writes what is held and them to
  // the file (false when the budget or the folder has no room for them).
  void Hold(std::string_view lines, bool counted);
  bool Spill(std::string_view more, bool anyway);  // anyway: past the budget's limits
  // Without a budget: lines held in memory, then in a file of its own, else printed by put_.
  void AppendOwn(std::string_view lines);
  void PutOwn(const std::function<void(std::string_view)>& put);
  void Drop();   // gives back all it holds; with the budget's lock held
  void Close();  // with the budget's lock held
  // Waits a little for room, with the budget's lock held; throws once the run is ending.
  void Wait(std::unique_lock<std::mutex>& lock);

  TLinesBudget* budget_ = nullptr;
  std::function<void(std::string_view)> put_;
  std::vector<std::string> held_;  // the lines after those in the file, as they came
  std::size_t heldBytes_ = 0;
  std::size_t counted_ = 0;    // how many of held_'s bytes the budget counts
  std::size_t reserved_ = 0;   // what its decoding takes, counted while it runs
  int file_ = -1;              // the lines that went to disk, when any did
  std::uint64_t spilled_ = 0;  // how many bytes of them
  // What of the file the budget counts: the picture whose turn it is holds its lines past it.
  std::uint64_t countedDisk_ = 0;
  bool countedFile_ = false;
  bool turn_ = false, running_ = false, finished_ = false, failed_ = false;
  bool streaming_ = false;  // its lines are printed as they come
};

}  // namespace rp
