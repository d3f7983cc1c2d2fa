// The pictures a view serves, by their number in the list it was started with, and the decoded
// ones it keeps in memory within one budget. A picture's first profile is read from its file, as
// the command line reads it, while the whole picture is decoded into memory behind it; later
// profiles read memory. The least recently used pictures make room for others.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/SampleSource.h"

namespace rp {

class TPictureStore {
 public:
  // `memory`: the bytes all kept pictures may take together. `note` is told, once a picture,
  // when a picture is too big to keep.
  TPictureStore(std::vector<std::string> names, std::uint64_t memory,
                std::function<void(const std::string&)> note = {});
  ~TPictureStore();  // stops and waits for the decoding behind
  TPictureStore(const TPictureStore&) = delete;
  TPictureStore& operator=(const TPictureStore&) = delete;

  std::size_t Count() const { return pictures_.size(); }
  const std::string& Name(std::size_t n) const { return pictures_[n]->name; }

  // The picture's samples: from memory once it is kept, else from its file. Throws the readers'
  // exceptions, the same for every call.
  // `fromMemory`, when given, says whether it is the copy kept in memory.
  std::shared_ptr<const TSampleSource> Source(std::size_t n, bool* fromMemory = nullptr);
  // Starts to decode the picture, of `format`, into memory behind the requests, when it is not
  // kept yet and the budget has room; called once a request is answered, so that the first
  // profile does not share the processor with the decoding.
  void Keep(std::size_t n, const TSampleFormat& format);
  // Whether the picture is kept in memory now, and why not when it never will be.
  bool Kept(std::size_t n) const;
  std::optional<std::string> NotKept(std::size_t n) const;

  // Waits until no picture is being decoded into memory (for tests and benchmarks).
  void WaitIdle();

  // The bytes a picture of `format` takes in memory: a byte a sample, two for 16-bit samples.
  static std::uint64_t KeptBytes(const TSampleFormat& format);

 private:
  // What tells one state of a file from another: which file, its size and when it was written.
  struct TFileState {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0, changeSeconds = 0, changeNanoseconds = 0;
    bool operator==(const TFileState&) const = default;
  };
  // The state of the file `name`, none when there is none (its reader says why). Throws for a
  // pipe, a device or a socket.
  static std::optional<TFileState> FileState(const std::string& name);

  struct TPicture {
    std::string name;
    std::shared_ptr<const TSampleSource> kept;
    std::uint64_t bytes = 0;  // what `kept`, or its decoding, takes of the budget
    std::uint64_t lastUse = 0;
    bool decoding = false;
    TSampleFormat format;  // what its decoding was charged for
    // The file that `kept` was decoded from: a profile of a file changed since reads it again.
    std::optional<TFileState> keptFrom;
    std::optional<TFileState> seen;  // the file as the last request found it
    std::optional<std::string> notKept;
  };
  // Makes room for `bytes` by letting go of the least recently used pictures, with m_ held;
  // false when even all of them would not make enough.
  bool MakeRoom(std::uint64_t bytes, std::size_t except);
  void Decode(std::size_t n);
  // The thread that decodes the pictures asked for, one after another.
  void DecodeQueued();

  std::vector<std::unique_ptr<TPicture>> pictures_;
  std::uint64_t memory_;
  std::function<void(const std::string&)> note_;
  mutable std::mutex m_;
  std::condition_variable idle_;
  std::uint64_t used_ = 0, clock_ = 0;
  std::size_t decoding_ = 0;
  bool stopping_ = false;
  std::condition_variable queued_;
  std::deque<std::size_t> queue_;  // pictures waiting for the decoding thread
  std::thread decoder_;            // started with the first picture to keep
};

}  // namespace rp
