// rowprofile ended by a signal while its output files are in flight: a reader of standard output
// that goes away (SIGPIPE), an interrupt, a termination, a hang-up. However it ends, the files
// it was asked for are as they were before it, and it ends as the signal would have ended it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "CliRun.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

// A PNG file's signature, then words: a file that --picture and --graph may replace.
const std::string kOldPng = "\x89PNG\r\n\x1a\nold";

// Starts rowprofile with `args` in `dir`, standard output on `out`, standard error to `err`,
// every signal's disposition the default but SIGPIPE's when `ignorePipe`.
pid_t Start(const fs::path& dir, const std::vector<std::string>& args, int out, const fs::path& err,
            bool ignorePipe = false, rlim_t fileSizeLimit = RLIM_INFINITY) {
  std::vector<std::string> all{RP_ROWPROFILE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
  if (ignorePipe) signal(SIGPIPE, SIG_IGN);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const rlimit limit{fileSizeLimit, fileSizeLimit};
  if (errFd < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0 ||
      chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
    _exit(127);
  execv(argv[0], argv.data());
  _exit(127);
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // The run's directory, as every case starts with it.
  void Reset() {
    fs::remove_all(*this / "run");
    fs::create_directory(*this / "run");
    WriteFile(*this / "run/p.bmp", Rgb24Bmp(std::vector(200, std::vector(200, RGBColor(9, 1, 2)))));
    WriteText(*this / "run/old.png", kOldPng);
  }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  // The run's directory is as it was before the run.
  void ExpectUnchanged() {
    EXPECT_EQ(Listing(*this / "run"), (std::vector<std::string>{"old.png", "p.bmp"}));
    EXPECT_TRUE(Slurp(*this / "run/old.png") == kOldPng);  // not a PNG picture in the log
  }
  TempDir dir_;
};

const std::vector<std::string> kTwoFiles{"--picture", "old.png", "--graph", "new.png", "p.bmp"};

TEST_F(Signals, NoReaderOfStandardOutput) {
  std::vector<std::string> series{"--probe"};
  series.insert(series.end(), 3000, "p.bmp");
  const struct {
    std::vector<std::string> args;
    bool ignorePipe;
  } cases[] = {
      {kTwoFiles, false},
      {{"--probe", "--plot", "new.svg", "p.bmp"}, false},
      {series, false},
      // SIGPIPE ignored by whoever started it: the write fails, and that is reported.
      {kTwoFiles, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.ignorePipe ? " with SIGPIPE ignored" : ""));
    Reset();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    const pid_t pid = Start(*this / "run", c.args, out[1], *this / "err", c.ignorePipe);
    close(out[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.ignorePipe) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(Slurp(*this / "err"),
                "rowprofile: Cannot write the standard output: Broken pipe.\n");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
      EXPECT_EQ(Slurp(*this / "err"), "");
    }
    ExpectUnchanged();
  }
}

// A file-size limit (ulimit -f) that a file or standard output runs into: the write fails, the
// run says why and puts back what it had put in place, rather than being ended by SIGXFSZ.
TEST_F(Signals, FileSizeLimit) {
  const struct {
    std::vector<std::string> args;
    rlim_t limit;
    std::string err;
  } cases[] = {
      {{"--picture", "old.png", "p.bmp"},
       500,
       "rowprofile: Cannot write old.png: File too large.\n"},
      {{"--probe", "--plot", "new.svg", "p.bmp"},
       4000,
       "rowprofile: Cannot write new.svg: File too large.\n"},
      // The picture fits; the profile on standard output does not.
      {{"--picture", "old.png", "p.bmp"},
       1500,
       "rowprofile: Cannot write the standard output: File too large.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    Reset();
    const int out = open((*this / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    const pid_t pid = Start(*this / "run", c.args, out, *this / "err", false, c.limit);
    close(out);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(Slurp(*this / "err"), c.err);
    ExpectUnchanged();
  }
}

// The signal arrives while the files are in place and standard output is held up by a reader
// that does not read: the last moment before the run would have kept them.
TEST_F(Signals, EndingSignalWhileStandardOutputWaits) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Reset();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Fill the pipe, so that the run's first write waits.
    ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (write(out[1], block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(fcntl(out[1], F_SETFL, 0), 0);
    const pid_t pid = Start(*this / "run", kTwoFiles, out[1], *this / "err");
    close(out[1]);
    // The files are in place once new.png exists.
    const auto start = std::chrono::steady_clock::now();
    while (!fs::exists(*this / "run/new.png") &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(*this / "run/new.png"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the write
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(Slurp(*this / "err"), "");
    ExpectUnchanged();
  }
}

// What a terminal of `columns` shows after `bytes`: its lines, a line that runs past the last
// column going on in the next, as terminals wrap, and "ESC [ J" erasing from the cursor to the
// end of the screen (the cursor here is always on the last line).
std::vector<std::string> Screen(const std::string& bytes, std::size_t columns) {
  std::vector<std::string> lines(1);
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (bytes.compare(i, 3, "\x1b[J") == 0) {
      if (lines.back().size() > col) lines.back().resize(col);
      i += 2;
    } else {
      if (col == columns) {
        lines.emplace_back();
        col = 0;
      }
      std::string& line = lines.back();
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  return lines;
}

// The environment of a run on a terminal that takes escape sequences.
std::vector<char*> TerminalEnvironment() {
  static std::string term = "TERM=xterm";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0) env.push_back(*e);
  env.push_back(term.data());
  env.push_back(nullptr);
  return env;
}

// A series shows its progress on a terminal narrower than the line, and is interrupted or
// terminated, or Ctrl-C is typed on a terminal so narrow that the line takes all but its last
// column (the terminal echoes "^C" where the cursor is): the line never wraps, and nothing of it
// is left on the screen.
TEST_F(Signals, TheProgressLineFitsTheTerminalAndGoesWithTheRun) {
  const struct {
    int sig;
    std::size_t columns;
    bool typed;
  } cases[] = {{SIGINT, 30, false}, {SIGTERM, 30, false}, {SIGINT, 14, true}};
  for (const auto& c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(std::string(strsignal(sig)) + (c.typed ? ", typed" : ""));
    // Enough pictures to outlast the moment before the line shows, on any machine.
    std::string list;
    for (int i = 0; i < 2000000; ++i) list += "p.bmp\n";
    WriteText(*this / "run" / "list", list);
    std::vector<std::string> all{RP_ROWPROFILE, "--jobs", "1", "--files-from", "list"};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::size_t kColumns = c.columns;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(kColumns);
    int terminal = -1;
    std::vector<char*> env = TerminalEnvironment();
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
      const int out = open("/dev/null", O_WRONLY);
      if (out >= 0 && dup2(out, STDOUT_FILENO) >= 0 && chdir((*this / "run").c_str()) == 0)
        execve(argv[0], argv.data(), env.data());
      _exit(127);
    }
    std::string shown;
    char buf[4096];
    const auto start = std::chrono::steady_clock::now();
    bool sent = false;
    for (;;) {
      // Once the line is shown (a narrow one shows the count alone), the signal.
      if (!sent && (shown.find('\r') != std::string::npos ||
                    std::chrono::steady_clock::now() - start > std::chrono::seconds(20))) {
        if (c.typed)
          EXPECT_EQ(write(terminal, "\x03", 1), 1);
        else
          kill(pid, sig);
        sent = true;
      }
      pollfd p{terminal, POLLIN, 0};
      if (poll(&p, 1, 20) == 0) continue;
      const ssize_t n = read(terminal, buf, sizeof buf);
      if (n <= 0) break;  // the run has ended
      shown.append(buf, static_cast<std::size_t>(n));
    }
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    ASSERT_NE(shown.find('\r'), std::string::npos) << shown;
    const auto screen = Screen(shown, kColumns);
    EXPECT_EQ(screen.size(), 1u) << shown;
    EXPECT_EQ(screen.back().find_first_not_of(' '), std::string::npos) << shown;
  }
}

// A terminal narrowed while the progress line shows rewraps it onto two rows (tmux does, as
// VTE and others do); the line then changes and Ctrl-C ends the run: nothing of it is left on
// either row. Runs in a tmux of its own, when tmux is installed.
TEST_F(Signals, TheProgressLineLeavesNothingWhenTheTerminalNarrows) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  std::string list;
  for (int i = 0; i < 2000000; ++i) list += "p.bmp\n";
  WriteText(*this / "run" / "list", list);
  const std::string tmux = "tmux -f /dev/null -S " + ShellQuote((*this / "tmux").string());
  const auto run = [&](const std::string& command) {
    return std::system((tmux + " " + command + " >/dev/null 2>&1").c_str());
  };
  const auto query = [&](const std::string& command) {
    const std::string file = (*this / "answer").string();
    (void)!std::system((tmux + " " + command + " >" + ShellQuote(file) + " 2>/dev/null").c_str());
    return Slurp(file);
  };
  const auto pane = [&] { return query("capture-pane -p -t rp"); };
  struct Server {
    std::function<int(const std::string&)> run;
    ~Server() { run("kill-server"); }
  } server{run};
  ASSERT_EQ(run("new-session -d -s rp -x 70 -y 6 'sleep 60'"), 0);
  ASSERT_EQ(run("set-option -g remain-on-exit on"), 0);
  const std::string command = "cd " + ShellQuote((*this / "run").string()) +
                              " && exec env TERM=screen " + RP_ROWPROFILE +
                              " --jobs 1 --files-from list >/dev/null";
  ASSERT_EQ(run("respawn-pane -k -t rp " + ShellQuote(command)), 0);
  const auto waitFor = [&](const std::function<bool(const std::string&)>& done) {
    const auto start = std::chrono::steady_clock::now();
    std::string shown = pane();
    while (!done(shown) && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      shown = pane();
    }
    return shown;
  };
  // A line of some 35 columns, then a terminal of 20.
  const std::string before =
      waitFor([](const std::string& s) { return s.find("pictures, ") != std::string::npos; });
  ASSERT_NE(before.find("pictures, "), std::string::npos) << before;
  ASSERT_EQ(run("resize-window -t rp -x 20"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a few redraws
  ASSERT_EQ(run("send-keys -t rp C-c"), 0);
  const auto dead = [&] { return query("display-message -p -t rp '#{pane_dead}'") == "1\n"; };
  const auto start = std::chrono::steady_clock::now();
  while (!dead() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(dead());
  // Blank, but for tmux's own word on the ended run.
  std::string after = pane();
  const std::size_t word = after.find("Pane is dead");
  EXPECT_EQ(after.substr(0, word).find_first_not_of(" \n"), std::string::npos) << after;
}

// A series whose progress line is on the terminal when the reader of its standard output goes:
// the line is taken off before the run ends, which it does quietly.
TEST_F(Signals, NoReaderOfStandardOutputTakesTheProgressLineOff) {
  std::vector<std::string> all{RP_ROWPROFILE};
  all.insert(all.end(), 2000, "p.bmp");
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  int terminal = -1;
  std::vector<char*> env = TerminalEnvironment();
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (chdir((*this / "run").c_str()) == 0) execve(argv[0], argv.data(), env.data());
    _exit(127);
  }
  close(out[1]);
  // Reads what the terminal shows, for at most `ms` or until `until` shows.
  std::string shown;
  const auto watch = [&](int ms, const std::string& until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < end) {
      if (!until.empty() && shown.find(until) != std::string::npos) return;
      pollfd p{terminal, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(terminal, buf, sizeof buf);
      if (n <= 0) return;  // the run has ended
      shown.append(buf, static_cast<std::size_t>(n));
    }
  };
  // The run waits on its full pipe for longer than a moment; once the pipe is emptied it goes
  // on, showing its progress, and fills the pipe again.
  watch(800, "");
  char buf[4096];
  for (std::size_t got = 0; got < (1 << 16);) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  watch(20000, "\rrowprofile: ");
  ASSERT_NE(shown.find("\rrowprofile: "), std::string::npos) << shown;
  close(out[0]);
  watch(20000, "");
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  // The line is erased, and nothing comes after.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[J") << shown;
  for (const std::string& line : Screen(shown, 80))
    EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << shown;
}

// The processor time a process has taken so far.
// The run's output pipe is full by now; reading a few pages of it lets the run write into the
// middle of a line, which it means to finish before it ends, and so waits for its reader.
void StallMidLine(int out) {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  char buf[4096];
  for (std::size_t got = 0; got < 10000;) {
    const ssize_t n = read(out, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

double CpuSeconds(pid_t pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  // After the name in parentheses: state, then fields 4 to 13, then utime and stime.
  std::istringstream in(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 13; ++i) in >> field;
  long long user = 0, system = 0;
  in >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A termination while nobody reads standard output: the run waits to finish its line, but its
// workers stop at once, rather than decoding the pictures read ahead (some 100 here, a few
// seconds of work) while it waits.
TEST_F(Signals, WorkersStopWhileStandardOutputIsStalled) {
  // Interlaced: the whole file is decoded for the surface's rows.
  WriteFile(*this / "run/big.png", BuildPng(Pattern(3000, 3000, 1, 8), {.interlaced = true}));
  std::string list;
  for (int i = 0; i < 300; ++i) list += "big.png\n";
  WriteText(*this / "run/list", list);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid =
      Start(*this / "run", {"--jobs", "2", "--files-from", "list"}, out[1], *this / "err");
  close(out[1]);
  StallMidLine(out[0]);
  kill(pid, SIGTERM);
  // The workers stop while the output stays stalled: the run soon uses no CPU for half a second,
  // however loaded the machine (left to go on, it decodes picture after picture of the list).
  bool quiet = false;
  for (const auto start = std::chrono::steady_clock::now();
       !quiet && std::chrono::steady_clock::now() - start < std::chrono::seconds(4);) {
    const double before = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    quiet = CpuSeconds(pid) - before < 0.02;
  }
  EXPECT_TRUE(quiet);
  char buf[4096];
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// A reader that has stalled in the middle of a line keeps the run waiting to finish it after a
// termination; a second signal ends the run at once.
TEST_F(Signals, ASecondSignalEndsARunWhoseReaderHasStalled) {
  BmpFields wide;
  wide.width = 200000, wide.height = 1;
  for (int x = 0; x < wide.width; ++x) wide.pixels.insert(wide.pixels.end(), {1, 2, 3});
  WriteFile(*this / "run/wide.bmp", BuildBmp(wide));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid =
        Start(*this / "run",
              {"--native", "--row", "0", "--jobs", jobs, "wide.bmp", "wide.bmp", "wide.bmp"},
              out[1], *this / "err");
    close(out[1]);
    StallMidLine(out[0]);
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ended = waitpid(pid, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ended == 0) {  // still waiting for the reader: let it go, then fail
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(out[0]);
    EXPECT_EQ(ended, pid) << "the run still waited for its reader after a second signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  }
}

// On one thread, what is done is shown before a picture that waits for its bytes (a named pipe
// whose writer has not come yet), not held until the series ends.
TEST_F(Signals, OneJobShowsWhatIsDoneBeforeAPictureThatWaits) {
  ASSERT_EQ(mkfifo((*this / "run/pipe.bmp").c_str(), 0600), 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid =
      Start(*this / "run", {"--probe", "--jobs", "1", "p.bmp", "pipe.bmp"}, out[1], *this / "err");
  close(out[1]);
  std::string got;
  char buf[4096];
  const auto start = std::chrono::steady_clock::now();
  while (got.find("p.bmp,") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(got.find("file,intensity\np.bmp,"), std::string::npos) << got;
  // The picture's bytes come, and the run ends.
  int writer = -1;
  while ((writer = open((*this / "run/pipe.bmp").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
         errno == ENXIO && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // until the run opens it
  ASSERT_GE(writer, 0) << Slurp(*this / "err");
  ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
  const std::string bytes = Slurp(*this / "run/p.bmp");
  // The run reads no further than the row it samples, and may close the pipe before the end.
  const auto oldPipe = signal(SIGPIPE, SIG_IGN);
  EXPECT_GT(write(writer, bytes.data(), bytes.size()), 0);
  close(writer);
  signal(SIGPIPE, oldPipe);
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0) << Slurp(*this / "err");
  EXPECT_NE(got.find("\npipe.bmp,"), std::string::npos) << got;
}

// A series that waits for a picture's bytes, a named pipe with no writer or one whose writer
// sends nothing, ends at once by a termination, on one thread or on several.
TEST_F(Signals, EndingSignalWhileAPictureWaitsForItsBytes) {
  struct Case {
    const char* jobs;
    bool writer;  // the pipe has a writer that sends nothing
  };
  for (const Case c : {Case{"1", false}, Case{"1", true}, Case{"3", false}, Case{"3", true}}) {
    SCOPED_TRACE(std::string("--jobs ") + c.jobs + (c.writer ? ", a writer" : ", no writer"));
    Reset();
    ASSERT_EQ(mkfifo((*this / "run/pipe.bmp").c_str(), 0600), 0);
    // Opened for reading and writing, it does not wait for a reader, and holds the pipe open.
    const int writer = c.writer ? open((*this / "run/pipe.bmp").c_str(), O_RDWR) : -1;
    const int out = open((*this / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid =
        Start(*this / "run", {"--probe", "--jobs", c.jobs, "p.bmp", "pipe.bmp", "p.bmp"}, out,
              *this / "err");
    close(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the wait
    kill(pid, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    const auto start = std::chrono::steady_clock::now();
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (writer >= 0) close(writer);
    EXPECT_EQ(ended, pid) << "still running 10 s after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string printed = Slurp(*this / "out");
    EXPECT_TRUE(printed.empty() || printed.back() == '\n') << printed;
    fs::remove(*this / "run/pipe.bmp");
  }
}

// A series ends at once by a termination while a picture's profile runs long: a column of a
// header that declares 2^31 - 1 rows, one thread or several, printed or fitted.
TEST_F(Signals, EndingSignalWhileALongProfileRuns) {
  BmpFields tall;
  tall.width = 3;
  tall.height = 0x7FFFFFFF;
  tall.pixels = Bytes(4096, 0x40);
  const Bytes head = BuildBmp(tall);
  WriteFile(*this / "run/tall.bmp", head);
  // Every row held, the rest of the file a hole: a file cut short would fail at once.
  std::filesystem::resize_file(*this / "run/tall.bmp",
                               head.size() - tall.pixels.size() + 12 * std::uint64_t{0x7FFFFFFF});
  for (const char* jobs : {"1", "2"})
    for (const char* mode : {"--column", "--fit"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + " " + mode);
      std::vector<std::string> args{"--native", "--column", "1", "--jobs", jobs};
      if (std::string(mode) == "--fit") args.push_back("--fit");
      args.insert(args.end(), {"tall.bmp", "p.bmp"});
      const int out = open("/dev/null", O_WRONLY);
      const pid_t pid = Start(*this / "run", args, out, *this / "err");
      close(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the profile
      kill(pid, SIGTERM);
      int status = 0;
      pid_t ended = 0;
      const auto start = std::chrono::steady_clock::now();
      while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(3))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      EXPECT_EQ(ended, pid) << "still running 3 s after SIGTERM";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(Slurp(*this / "err"), "");
    }
}

}  // namespace
}  // namespace rp::test
