#include "SeriesPipeline.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "Signals.h"
#include "Terminal.h"
#include "graphics/Exceptions.h"

namespace rp {
namespace {

constexpr std::size_t kBlock = 1 << 16;  // standard output is written in blocks of about this
constexpr std::size_t kBatch = 16;       // the most names a worker takes at once
// How often the printer looks for a held signal and redraws the progress line while it waits.
constexpr auto kWake = std::chrono::milliseconds(50);
// Sent to a worker to cut short a system call it waits in once the run stops. Nothing else
// sends it to this program (a socket's urgent data), and it is otherwise ignored.
const int kWakeSignal = SIGURG;

struct TItem {
  std::string name;
  TPictureLines rows;  // the lines it printed
  std::string error;   // or the report of what it failed with
  bool failed = false;
};

// The item of the next name given, in the order given. Standard input that is a pipe holds one
// picture for the first `-` to read: a later one fails, whichever worker would have come to it
// first. A file read from its start is read in place, by every `-`. A list read from standard
// input leaves no picture there.
class TItems {
 public:
  explicit TItems(const TSeriesPipeline& s)
      : listThere_(s.list != nullptr && s.list->FromStandardInput()) {
    struct stat st;
    shared_ = fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
              lseek(STDIN_FILENO, 0, SEEK_CUR) == 0;
  }

  TItem Next(std::string name) {
    TItem item;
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
    item.name = std::move(name);
    return item;
  }

 private:
  bool listThere_;
  bool shared_ = false;
  bool stdinTaken_ = false;
};

void RunOne(const TPictureWork& work, TItem& item) {
  if (item.failed) return;
  try {
    work(item.name, item.rows);
  } catch (const std::exception& e) {
    item.failed = true;
    item.error = ErrorReportOf(e);
  }
}

// The pictures' results, printed in the order they are given.
class TPrinter {
 public:
  TPrinter(std::string header, std::optional<std::size_t> total)
      : out_(std::move(header)), outputOnTerminal_(isatty(STDOUT_FILENO) == 1), progress_(total) {}

  void Put(const TItem& item) {
    ThrowIfSignalled();
    if (item.failed) {
      failed_ = true;
      Flush();  // what came before the failure comes before its report
      progress_.Hide();
      ReportError((item.name.empty() ? "" : item.name + ": ") + item.error);
    } else {
      item.rows.ForEachPiece([&](std::string_view piece) {
        out_ += piece;
        if (out_.size() >= kBlock) Flush();
      });
    }
    progress_.Update(++done_);
  }

  void Flush() {
    if (out_.empty()) return;
    // A progress line is taken off the terminal first when standard output shares it.
    if (outputOnTerminal_) progress_.Hide();
    WriteWholeLines(out_);
    out_.clear();
  }

  // Redraws the progress line while the printer waits.
  void Tick() { progress_.Update(done_); }
  void SetTotal(std::size_t total) { progress_.SetTotal(total); }
  bool Failed() const { return failed_; }

 private:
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

// One job: everything on the calling thread, a picture at a time, as a series always ran.
int RunInline(const TSeriesPipeline& s, const TPictureWork& work) {
  TPrinter printer(s.header, KnownTotal(s));
  TItems items(s);
  const auto picture = [&](std::string name) {
    TItem item = items.Next(std::move(name));
    RunOne(work, item);
    printer.Put(item);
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

// Several jobs: a reader thread, workers, and the calling thread printing.
class TParallel {
 public:
  TParallel(const TSeriesPipeline& s, const TPictureWork& work, unsigned workers)
      : s_(s), work_(work), workers_(workers), capacity_(3 * kBatch * workers) {}

  ~TParallel() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    readerCv_.notify_all();
    workerCv_.notify_all();
    // A worker may wait in the system for a picture's bytes (a named pipe with no writer, a pipe
    // that sends nothing). A signal with a handler cuts that wait short; it is sent again until
    // the thread has ended, since one that comes just before the wait begins changes nothing.
    for (bool waiting = true; waiting;) {
      waiting = false;
      for (std::size_t i = 0; i < threads_.size(); ++i)
        if (!ended_threads_[i]) {
          waiting = true;
          pthread_kill(threads_[i].native_handle(), kWakeSignal);
        }
      if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (std::thread& t : threads_) t.join();
  }

  TParallel(const TParallel&) = delete;
  TParallel& operator=(const TParallel&) = delete;

  int Run() {
    TPrinter printer(s_.header, KnownTotal(s_));
    Start();
    std::unique_lock lock(m_);
    bool totalSet = !s_.list;
    for (;;) {
      if (!done_.empty() && done_.begin()->first == printed_) {
        const std::vector<TItem> batch = std::move(done_.begin()->second);
        done_.erase(done_.begin());
        lock.unlock();
        for (const TItem& item : batch) printer.Put(item);
        lock.lock();
        printed_ += batch.size();
        readerCv_.notify_one();
        continue;
      }
      if (ended_ && !totalSet) {
        printer.SetTotal(read_);
        totalSet = true;
      }
      if (ended_ && printed_ == read_) break;
      const bool idle = writerCv_.wait_for(lock, kWake) == std::cv_status::timeout;
      lock.unlock();
      ThrowIfSignalled();
      // Nothing came for a while (slow pictures, a list that waits): what is done is shown.
      if (idle) printer.Flush();
      printer.Tick();
      lock.lock();
    }
    const std::exception_ptr listError = listError_;
    lock.unlock();
    printer.Flush();
    if (listError) std::rethrow_exception(listError);
    return printer.Failed() ? 1 : 0;
  }

 private:
  // The reader and the workers, with the ending signals blocked: they go to the printing thread,
  // which is the one that acts on them.
  void Start() {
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
      threads_.emplace_back([this] {
        Read();
        ended_threads_[0] = true;
      });
      for (unsigned i = 0; i < workers_; ++i)
        threads_.emplace_back([this, i] {
          Work();
          ended_threads_[i + 1] = true;
        });
    } catch (const std::system_error& e) {
      // A system that will not start as many threads as asked runs with those it started.
      if (threads_.size() < 2)
        throw Exception(std::string("Cannot start the workers: ") + e.code().message());
    }
  }

  void Read() {
    const auto put = [this](std::string name) {
      std::unique_lock lock(m_);
      readerCv_.wait(lock, [this] { return stop_ || read_ - printed_ < capacity_; });
      if (stop_) return false;
      waiting_.push_back(items_.Next(std::move(name)));
      ++read_;
      lock.unlock();
      workerCv_.notify_one();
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

  void Work() {
    for (;;) {
      std::vector<TItem> batch;
      std::uint64_t first;
      {
        std::unique_lock lock(m_);
        workerCv_.wait(lock, [this] { return stop_ || !waiting_.empty() || ended_; });
        if (stop_ || waiting_.empty()) return;
        // Whole batches while names wait, one at a time towards the end, so that the last
        // pictures are shared out among the workers too.
        batch.resize(std::clamp<std::size_t>(waiting_.size() / (2 * workers_), 1, kBatch));
        first = taken_;
        taken_ += batch.size();
        for (TItem& item : batch) {
          item = std::move(waiting_.front());
          waiting_.pop_front();
        }
      }
      for (TItem& item : batch) {
        if (stop_) return;
        RunOne(work_, item);
      }
      {
        std::lock_guard lock(m_);
        done_.emplace(first, std::move(batch));
      }
      writerCv_.notify_one();
    }
  }

  const TSeriesPipeline& s_;
  const TPictureWork& work_;
  const unsigned workers_;
  const std::size_t capacity_;  // the most names read and not yet printed

  std::mutex m_;
  std::condition_variable readerCv_, workerCv_, writerCv_;
  std::atomic<bool> stop_{false};
  TItems items_{s_};           // the reader's
  std::deque<TItem> waiting_;  // read, not yet taken by a worker
  std::uint64_t read_ = 0, taken_ = 0, printed_ = 0;
  std::map<std::uint64_t, std::vector<TItem>> done_;  // by the number of its first name
  bool ended_ = false;                                // every name is read
  std::exception_ptr listError_;
  std::vector<std::thread> threads_;
  // Which of threads_ have returned.
  std::unique_ptr<std::atomic<bool>[]> ended_threads_ =
      std::make_unique<std::atomic<bool>[]>(workers_ + 1);
};

}  // namespace

int RunSeriesPipeline(const TSeriesPipeline& series, const TPictureWork& work) {
  THoldSignals hold;
  unsigned workers = std::max(series.jobs, 1u);
  if (!series.list)
    workers = static_cast<unsigned>(std::min<std::size_t>(workers, series.names->size()));
  if (workers <= 1) return RunInline(series, work);
  TParallel parallel(series, work, workers);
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
      if (written == 0 || text[written - 1] == '\n') throw ESignalled();
      const std::size_t lineEnd = text.find('\n', written);  // the line in progress is finished
      end = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    }
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, end - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE) BrokenPipe();
    if (n <= 0)
      throw Exception("Cannot write the standard output", std::strerror(n == 0 ? EIO : errno));
    written += static_cast<std::size_t>(n);
  }
  if (signalled) throw ESignalled();
}

}  // namespace rp
