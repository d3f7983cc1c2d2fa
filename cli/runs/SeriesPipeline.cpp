#include "SeriesPipeline.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"
#include "graphics/Exceptions.h"
#include "graphics/Interrupt.h"

namespace rp {
namespace {

constexpr std::size_t kBlock = 1 << 16;     // standard output is written in blocks of about this
constexpr std::size_t kBatch = 16;          // the most names a worker takes at once
constexpr std::size_t kAhead = 3 * kBatch;  // the names read ahead of the printer, a worker
// How often the printer looks for a held signal and redraws the progress line while it waits.
constexpr auto kWake = std::chrono::milliseconds(50);
// Sent to a worker to cut short a system call it waits in once the run stops. Nothing else
// sends it to this program (a socket's urgent data), and it is otherwise ignored.
const int kWakeSignal = SIGURG;

// A picture of the series: its name, its lines on their way out, and how it failed.
struct TItem {
  template <typename Lines>
  TItem(std::string n, Lines&& lines) : name(std::move(n)), rows(std::forward<Lines>(lines)) {}
  std::string name;
  TPictureLines rows;
  std::string error;  // the report of what it failed with
  bool failed = false;
};

// Whether a name given may not be read as a picture: standard input that is a pipe holds one
// picture for the first `-` to read, and a later one fails, whichever worker would have come to
// it first. A file read from its start is read in place, by every `-`. A list read from standard
// input leaves no picture there.
class TRefusals {
 public:
  explicit TRefusals(const TSeriesPipeline& s)
      : listThere_(s.list != nullptr && s.list->FromStandardInput()) {
    struct stat st;
    shared_ = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
              lseek(STDIN_FILENO, 0, SEEK_CUR) == 0;
  }

  // Called for every name in order; marks the item failed when its name is refused.
  void Check(TItem& item) {
    const std::string& name = item.name;
    if (name == "-" && listThere_) {
      item.failed = true;
      item.error = ErrorReportOf(
          EFOpenError(name, std::string("the standard input holds the list of names")));
    } else if (name == "-" && stdinTaken_ && !shared_) {
      item.failed = true;
      item.error = ErrorReportOf(
          EFOpenError(name, std::string("only the first - reads the standard input")));
    }
    stdinTaken_ = stdinTaken_ || name == "-";
  }

 private:
  bool listThere_;
  bool shared_ = false;
  bool stdinTaken_ = false;
};

void RunOne(const TPictureWork& work, TItem& item) {
  if (!item.failed) {
    try {
      RaiseIfInterrupted();  // a run that is ending begins no more pictures
      item.rows.Begin();
      work(item.name, item.rows);
    } catch (const std::exception& e) {
      item.failed = true;
      item.error = ErrorReportOf(e);
    }
  }
  item.rows.Finish(item.failed);
}

// The pictures' lines and failures, printed in the order they are given.
class TPrinter {
 public:
  TPrinter(std::string header, std::optional<std::size_t> total)
      : out_(std::move(header)), outputOnTerminal_(isatty(STDOUT_FILENO) == 1), progress_(total) {}

  // Whole lines of the picture whose turn it is.
  void Lines(std::string_view piece) {
    if (out_.size() + piece.size() < kBlock) {
      out_ += piece;
      return;
    }
    Flush();
    if (piece.size() < kBlock)
      out_ += piece;
    else
      Write(piece);
  }

  // The picture whose turn it was is done: its report when it failed, after all that came
  // before it.
  void Done(const TItem& item) {
    ThrowIfSignalled();
    if (item.failed) {
      failed_ = true;
      Flush();
      progress_.Hide();
      ReportError(NamedReport(item.name, item.error));
    }
    progress_.Update(++done_);
  }

  void Flush() {
    if (out_.empty()) return;
    Write(out_);
    out_.clear();
  }

  // Redraws the progress line while the printer waits.
  void Tick() { progress_.Update(done_); }
  void SetTotal(std::size_t total) { progress_.SetTotal(total); }
  bool Failed() const { return failed_; }

 private:
  void Write(std::string_view text) {
    // A progress line is taken off the terminal first when standard output shares it.
    if (outputOnTerminal_) progress_.Hide();
    WriteWholeLines(text);
  }

  std::string out_;
  bool outputOnTerminal_;
  bool failed_ = false;
  std::size_t done_ = 0;
  TProgress progress_;
};

std::optional<std::size_t> KnownTotal(const TSeriesPipeline& s) {
  if (s.list) return std::nullopt;
  return s.names->size();
}

// A picture that may keep its reader waiting: a pipe, a terminal, a device.
bool MayWait(const std::string& name) {
  struct stat st;
  const int got = name == "-" ? fstat(STDIN_FILENO, &st) : stat(name.c_str(), &st);
  return got == 0 && !S_ISREG(st.st_mode);
}

// One job: everything on the calling thread, a picture at a time, its lines printed as they
// come.
int RunInline(const TSeriesPipeline& s, const TPictureWork& work) {
  TPrinter printer(s.header, KnownTotal(s));
  TRefusals refusals(s);
  const std::function<void(std::string_view)> print = [&printer](std::string_view lines) {
    printer.Lines(lines);
  };
  const auto picture = [&](std::string name) {
    // What is finished is shown before a picture that may wait for its bytes.
    if (MayWait(name)) printer.Flush();
    TItem item(std::move(name), print);
    refusals.Check(item);
    RunOne(work, item);
    item.rows.Turn(print, [] {});
    printer.Done(item);
  };
  for (const std::string& name : *s.names) picture(name);
  while (s.list) {
    std::optional<std::string> name;
    try {
      // Asked before each read of the list and while it waits: what is done is shown first.
      name = s.list->Next([&printer] {
        ThrowIfSignalled();
        printer.Flush();
        return false;
      });
    } catch (const ESignalled&) {
      throw;
    } catch (...) {
      printer.Flush();
      throw;
    }
    if (!name) break;
    picture(std::move(*name));
  }
  printer.Flush();
  return printer.Failed() ? 1 : 0;
}

// The threads of a parallel run: a first one and workers, started with the ending signals
// blocked (they go to the printing thread, which is the one that acts on them), and at the end
// woken from any wait in the system and joined.
class TCrew {
 public:
  TCrew() = default;
  ~TCrew() { End(); }
  TCrew(const TCrew&) = delete;
  TCrew& operator=(const TCrew&) = delete;

  // Starts `first`, then `workers` threads of `work`. A system that will not start as many
  // threads as asked runs with those it started; throws Exception when not even one worker
  // started.
  void Start(const std::function<void()>& first, const std::function<void()>& work,
             unsigned workers) {
    ended_ = std::make_unique<std::atomic<bool>[]>(workers + 1);
    sigset_t block, old;
    sigemptyset(&block);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    struct Restore {
      sigset_t* old;
      ~Restore() { pthread_sigmask(SIG_SETMASK, old, nullptr); }
    } restore{&old};
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    sigemptyset(&wake.sa_mask);
    wake.sa_flags = 0;  // no SA_RESTART: the call it lands in returns EINTR
    sigaction(kWakeSignal, &wake, nullptr);
    try {
      for (unsigned i = 0; i <= workers; ++i)
        threads_.emplace_back([this, i, run = i == 0 ? first : work] {
          run();
          ended_[i] = true;
        });
    } catch (const std::system_error& e) {
      if (threads_.size() < 2)
        throw Exception(std::string("Cannot start the workers: ") + e.code().message());
    }
  }

  // Once the threads have been told to stop. A thread may wait in the system for a picture's
  // bytes (a named pipe with no writer, a pipe that sends nothing). A signal with a handler cuts
  // that wait short; it is sent again until the thread has ended, since one that comes just
  // before the wait begins changes nothing.
  void End() {
    for (bool waiting = true; waiting;) {
      waiting = false;
      for (std::size_t i = 0; i < threads_.size(); ++i)
        if (!ended_[i]) {
          waiting = true;
          pthread_kill(threads_[i].native_handle(), kWakeSignal);
        }
      if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  std::vector<std::thread> threads_;
  std::unique_ptr<std::atomic<bool>[]> ended_;  // which of threads_ have returned
};

// Several jobs: a reader thread, workers, and the calling thread printing. The pictures read and
// not yet printed are `items_`, in order; the first of them is the one whose turn it is.
class TParallel {
 public:
  TParallel(const TSeriesPipeline& s, const TPictureWork& work, unsigned workers,
            TLinesBudget::TUse budget)
      : s_(s), work_(work), workers_(workers), capacity_(kAhead * workers), budget_(budget) {}

  ~TParallel() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    budget_.Stop();
    readerCv_.notify_all();
    workerCv_.notify_all();
    crew_.End();
  }

  TParallel(const TParallel&) = delete;
  TParallel& operator=(const TParallel&) = delete;

  int Run() {
    TPrinter printer(s_.header, KnownTotal(s_));
    Start();
    const auto print = [&printer](std::string_view lines) { printer.Lines(lines); };
    const auto idle = [&printer] {
      ThrowIfSignalled();
      // Nothing came for a while (a slow picture, a list that waits): what is done is shown.
      printer.Flush();
      printer.Tick();
    };
    std::unique_lock lock(m_);
    bool totalSet = !s_.list;
    for (;;) {
      if (printed_ < read_) {
        const std::shared_ptr<TItem> item = items_.front();
        lock.unlock();
        item->rows.Turn(print, idle);
        printer.Done(*item);
        lock.lock();
        items_.pop_front();
        ++printed_;
        readerCv_.notify_one();
        continue;
      }
      if (ended_ && !totalSet) {
        printer.SetTotal(read_);
        totalSet = true;
      }
      if (ended_) break;
      const bool quiet = writerCv_.wait_for(lock, kWake) == std::cv_status::timeout;
      lock.unlock();
      if (quiet)
        idle();
      else
        ThrowIfSignalled();
      lock.lock();
    }
    const std::exception_ptr listError = listError_;
    lock.unlock();
    printer.Flush();
    if (listError) std::rethrow_exception(listError);
    return printer.Failed() ? 1 : 0;
  }

 private:
  // The reader and the workers.
  void Start() {
    crew_.Start([this] { Read(); }, [this] { Work(); }, workers_);
  }

  void Read() {
    const auto put = [this](std::string name) {
      auto item = std::make_shared<TItem>(std::move(name), budget_);
      refusals_.Check(*item);
      std::unique_lock lock(m_);
      readerCv_.wait(lock, [this] { return stop_ || read_ - printed_ < capacity_; });
      if (stop_) return false;
      items_.push_back(std::move(item));
      ++read_;
      lock.unlock();
      workerCv_.notify_one();
      writerCv_.notify_one();
      return true;
    };
    try {
      for (const std::string& name : *s_.names)
        if (!put(name)) return;
      if (s_.list)
        while (auto name = s_.list->Next([this] { return stop_.load(); }))
          if (!put(std::move(*name))) return;
    } catch (...) {
      std::lock_guard lock(m_);
      listError_ = std::current_exception();
    }
    {
      std::lock_guard lock(m_);
      ended_ = true;
    }
    workerCv_.notify_all();
    writerCv_.notify_all();
  }

  // Pictures are taken in order, in batches of those that follow each other, and each batch is
  // done in order: the picture whose turn it is has always been taken, and is the one its worker
  // is on, by the time any after it waits for room, so the run always moves on.
  void Work() {
    for (;;) {
      std::vector<std::shared_ptr<TItem>> batch;
      {
        std::unique_lock lock(m_);
        workerCv_.wait(lock, [this] { return stop_ || taken_ < read_ || ended_; });
        if (stop_ || taken_ == read_) return;
        // Whole batches while names wait, one at a time towards the end, so that the last
        // pictures are shared out among the workers too.
        const auto n = std::clamp<std::uint64_t>((read_ - taken_) / (2 * workers_), 1, kBatch);
        for (std::uint64_t i = 0; i < n; ++i)
          batch.push_back(items_[static_cast<std::size_t>(taken_ + i - printed_)]);
        taken_ += n;
      }
      bool ending = false;
      for (const std::shared_ptr<TItem>& item : batch) {
        ending = ending || stop_ || InterruptPending();
        if (ending) {  // the run is ending: the rest are not begun
          item->failed = true;
          item->error = ErrorReportOf(ESignalled());
          item->rows.Finish(true);
        } else {
          RunOne(work_, *item);
        }
      }
      if (ending) return;
    }
  }

  const TSeriesPipeline& s_;
  const TPictureWork& work_;
  const unsigned workers_;
  const std::size_t capacity_;  // the most names read and not yet printed

  std::mutex m_;
  std::condition_variable readerCv_, workerCv_, writerCv_;
  std::atomic<bool> stop_{false};
  TLinesBudget budget_;                       // before the items, which give their share back to it
  TRefusals refusals_{s_};                    // the reader's
  std::deque<std::shared_ptr<TItem>> items_;  // read and not yet printed
  std::uint64_t read_ = 0, taken_ = 0, printed_ = 0;
  bool ended_ = false;  // every name is read
  std::exception_ptr listError_;
  TCrew crew_;
};

// What the pictures that wait may hold between them: 16 MiB of memory; on disk 1 GiB, and no
// more than half of what $TMPDIR has free (a pipe's picture is copied there too); and the files
// that the open-file limit leaves once each worker has room for its own (a picture, a copy of a
// pipe, what a library opens).
TLinesBudget::TUse LinesBudget(unsigned workers) {
  TLinesBudget::TUse limits;
  limits.memory = 16 << 20;
  limits.disk = std::uint64_t{1} << 30;
  const char* dir = std::getenv("TMPDIR");
  struct statvfs fs;
  if (statvfs(dir != nullptr && *dir != '\0' ? dir : "/tmp", &fs) == 0)
    limits.disk =
        std::min<std::uint64_t>(limits.disk, std::uint64_t{fs.f_bavail} * fs.f_frsize / 2);
  struct rlimit open;
  std::uint64_t most = 1024;
  if (getrlimit(RLIMIT_NOFILE, &open) == 0)
    most = open.rlim_cur == RLIM_INFINITY ? std::uint64_t{1} << 20 : open.rlim_cur;
  const std::uint64_t reserved = 32 + 4 * std::uint64_t{workers};
  limits.files = most > reserved
                     ? static_cast<std::size_t>(std::min<std::uint64_t>((most - reserved) / 2, 64))
                     : 0;
  return limits;
}

}  // namespace

int RunSeriesPipeline(const TSeriesPipeline& series, const TPictureWork& work) {
  THoldSignals hold;
  unsigned workers = std::max(series.jobs, 1u);
  if (!series.list)
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, series.names->size()));
  if (workers <= 1) return RunInline(series, work);
  TParallel parallel(series, work, workers, LinesBudget(workers));
  return parallel.Run();
}

unsigned ProcessorsAvailable() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

void WriteWholeLines(std::string_view text) {
  bool signalled = false;
  std::size_t written = 0, end = text.size();
  while (written < end) {
    if (!signalled) {
      try {
        ThrowIfSignalled();
      } catch (const ESignalled&) {
        signalled = true;
      }
    }
    if (signalled) {
      // The line in progress is finished, unless its reader has stalled and a second signal
      // says not to wait for it.
      if (written == 0 || text[written - 1] == '\n' || SignalledAgain()) throw ESignalled();
      const std::size_t lineEnd = text.find('\n', written);
      end = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    }
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, end - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) BrokenPipe();
    if (n <= 0) throw EStandardOutputError(n == 0 ? EIO : errno);
    written += static_cast<std::size_t>(n);
  }
  if (signalled) throw ESignalled();
}

}  // namespace rp
