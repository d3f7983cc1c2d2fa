// A series at scale through the process boundary: names from a list (line or NUL separated, on
// standard input), several jobs giving the bytes of one, shards without a header, the list's
// errors, usage errors, and a signal that stops a run between lines.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "CliRun.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

// A picture whose red byte is `v` everywhere, large enough to hold row 150 and the probe pixel.
Bytes Solid(int v) {
  return Rgb24Bmp(std::vector(200, std::vector(400, RGBColor(v, 3, 4))));
}

class Series : public RowProfileTest {
 protected:
  void SetUp() override {
    WriteFile(*this / "p1.bmp", Solid(10));
    WriteFile(*this / "a,b.bmp", Solid(20));
    WriteFile(*this / "new\nline.bmp", Solid(30));
    WriteFile(*this / "q\"uote.bmp", Solid(40));
  }
};

TEST_F(Series, NamesFromAList) {
  const struct {
    const char* what;
    std::string list;
    std::vector<std::string> options;
    std::string out;
    int status;
    std::string err;
  } cases[] = {
      {"one a line",
       "p1.bmp\na,b.bmp\nq\"uote.bmp\n",
       {},
       "p1.bmp,10\n\"a,b.bmp\",20\n\"q\"\"uote.bmp\",40\n",
       0,
       ""},
      {"the last line without its line break",
       "a,b.bmp\np1.bmp",
       {},
       "\"a,b.bmp\",20\np1.bmp,10\n",
       0,
       ""},
      {"NUL separated, a name with a line break",
       std::string("new\nline.bmp\0p1.bmp\0", 20),
       {"--null"},
       "\"new\nline.bmp\",30\np1.bmp,10\n",
       0,
       ""},
      {"NUL separated, -0, without a final NUL",
       std::string("p1.bmp\0a,b.bmp", 14),
       {"-0"},
       "p1.bmp,10\n\"a,b.bmp\",20\n",
       0,
       ""},
      {"a line break is part of a name in a NUL list",
       "p1.bmp\na,b.bmp\n",
       {"-0"},
       "",
       1,
       "rowprofile: Cannot open file p1.bmp\\na,b.bmp\\n: No such file or "
       "directory.\n"},
      {"an empty name fails in its place",
       "p1.bmp\n\na,b.bmp\n",
       {},
       "p1.bmp,10\n\"a,b.bmp\",20\n",
       1,
       "rowprofile: Cannot open file: the name is empty.\n"},
      {"an empty list", "", {}, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(*this / "list", c.list);
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs);
      std::vector<std::string> args{"--probe", "--jobs", jobs, "--files-from", "list"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const Outcome r = Exec(args);
      EXPECT_EQ(r.out, "file,intensity\n" + c.out);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(Series, CommandLineNamesComeFirstAndTheListMayBeStandardInput) {
  WriteText(*this / "list", "a,b.bmp\np1.bmp\n");
  for (const char* jobs : {"1", "2"}) {
    const Outcome r =
        Exec({"--probe", "--jobs", jobs, "--files-from", "-", "q\"uote.bmp"}, "<list");
    EXPECT_EQ(r.out, "file,intensity\n\"q\"\"uote.bmp\",40\n\"a,b.bmp\",20\np1.bmp,10\n") << jobs;
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // With --files-from one name on the command line makes a series too.
  const Outcome one = Exec({"--probe", "--files-from", "/dev/null", "p1.bmp"});
  EXPECT_EQ(one.out, "file,intensity\np1.bmp,10\n");
}

TEST_F(Series, AListThatCannotBeRead) {
  fs::create_directory(*this / "folder");
  std::string tooLong = "p1.bmp\n" + std::string(70000, 'x');
  WriteText(*this / "long", tooLong);
  WriteText(*this / "print0", std::string("p1.bmp\0a,b.bmp\0", 15));
  const struct {
    std::vector<std::string> args;
    std::string redirect, out, err;
  } cases[] = {
      // What comes before the fault is printed first: the header, the pictures named before.
      {{"--files-from", "none", "p1.bmp"},
       "",
       "file,intensity\np1.bmp,10\n",
       "rowprofile: Cannot read none: No such file or directory.\n"},
      {{"--files-from", "folder"},
       "",
       "file,intensity\n",
       "rowprofile: Cannot read folder: Is a directory.\n"},
      {{"--files-from", "-"},
       "<&-",
       "file,intensity\n",
       "rowprofile: Cannot read the standard input: Bad file descriptor.\n"},
      {{"--files-from", "print0", "p1.bmp"},
       "",
       "file,intensity\np1.bmp,10\n",
       "rowprofile: Cannot read print0: a name holds a NUL byte; with --null, names end with "
       "one.\n"},
      // What comes before the fault is printed first.
      {{"--files-from", "long"},
       "",
       "file,intensity\np1.bmp,10\n",
       "rowprofile: Cannot read long: File name too long.\n"},
  };
  for (const auto& c : cases) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(c.args.back() + " --jobs " + jobs);
      std::vector<std::string> args{"--probe", "--jobs", jobs};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome r = Exec(args, c.redirect);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// Standard input that is a pipe holds one picture: the first `-` reads it, and a later one fails
// in its place, with any number of jobs (the workers do not share its bytes out among them). A
// file on standard input is read in place, by every `-`; a list there, by none.
TEST_F(Series, APipeOnStandardInputIsReadByTheFirstDashOnly) {
  const fs::path feed = *this / "feed";
  ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
  const std::string piped = "<" + ShellQuote(feed.string()) + " & cat " +
                            ShellQuote((*this / "p1.bmp").string()) + " >" +
                            ShellQuote(feed.string()) + "; wait $!";
  const std::string failure =
      "rowprofile: Cannot open file -: only the first - reads the standard input.\n";
  WriteText(*this / "list", "p1.bmp\n-\n");
  for (const char* jobs : {"1", "2", "3"}) {
    SCOPED_TRACE(jobs);
    const std::vector<std::string> args{"--probe", "--jobs", jobs, "-", "p1.bmp", "-", "-"};
    const Outcome pipe = Exec(args, piped);
    EXPECT_EQ(pipe.out, "file,intensity\n-,10\np1.bmp,10\n");
    EXPECT_EQ(pipe.err, failure + failure);
    EXPECT_EQ(pipe.status, 1);
    const Outcome file = Exec(args, "<p1.bmp");
    EXPECT_EQ(file.out, "file,intensity\n-,10\np1.bmp,10\n-,10\n-,10\n");
    EXPECT_EQ(file.status, 0) << file.err;
    // A list read from standard input leaves no picture there.
    const Outcome listed = Exec({"--probe", "--jobs", jobs, "--files-from", "-", "-"}, "<list");
    EXPECT_EQ(listed.out, "file,intensity\np1.bmp,10\n");
    const std::string holdsList =
        "rowprofile: Cannot open file -: the standard input holds the list of names.\n";
    EXPECT_EQ(listed.err, holdsList + holdsList);
    EXPECT_EQ(listed.status, 1);
  }
}

// A standard output that takes nothing is reported with the system's reason, as with one picture.
TEST_F(Series, AFullStandardOutputSaysWhy) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const Outcome r = Exec({"--probe", "--jobs", jobs, "p1.bmp", "p1.bmp"}, ">/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rowprofile: Cannot write the standard output: No space left on device.\n");
  }
}

// Good pictures and failing ones mixed, in every mode: every number of jobs prints the same bytes
// in the same order on standard output and error together, with the same status.
TEST_F(Series, JobsPrintTheSameBytes) {
  fs::create_directory(*this / "folder");
  WriteText(*this / "short.bmp", "BM");
  WriteText(*this / "text.bmp", "not a picture at all, but long enough to be read as a header");
  std::string list;
  for (int i = 0; i < 90; ++i) {
    const std::string name = "g" + std::to_string(i) + ".bmp";
    WriteFile(*this / name, Solid(i * 2));
    list += name + '\n';
    if (i % 7 == 3)
      list +=
          std::vector<std::string>{"short.bmp", "text.bmp", "missing.bmp", "folder", ""}[i % 5] +
          '\n';
  }
  WriteText(*this / "list", list);
  WriteText(*this / "good", "g1.bmp\ng2.bmp\ng3.bmp\n");
  for (const char* mode : {"--probe", "--fit", "--row=170"}) {
    for (const char* which : {"list", "good"}) {
      SCOPED_TRACE(std::string(mode) + " " + which);
      const Outcome one = Exec({mode, "--jobs", "1", "--files-from", which}, "2>&1");
      EXPECT_EQ(one.status, std::string(which) == "list" ? 1 : 0);
      EXPECT_NE(
          one.out.find(std::string(which) == "list" ? "rowprofile: Cannot open file missing.bmp: "
                                                    : "g3.bmp"),
          std::string::npos);
      for (const char* jobs : {"2", "8"}) {
        const Outcome many = Exec({mode, "--jobs", jobs, "--files-from", which}, "2>&1");
        EXPECT_EQ(many.status, one.status) << jobs;
        EXPECT_TRUE(many.out == one.out) << jobs;  // hundreds of kilobytes: no listing of them
      }
    }
  }
}

// Pictures whose lines run to megabytes wait for their turn on disk, not in memory: what comes
// back is every line, in order, whatever the number of jobs.
TEST_F(Series, LongProfilesComeOutWhole) {
  BmpFields tall;  // a column of 300,000 rows: about 6 MB of lines a picture
  tall.width = 1, tall.height = 300000;
  for (int y = 0; y < tall.height; ++y)
    tall.pixels.insert(tall.pixels.end(), {0, 0, std::uint8_t(y), 0});
  WriteFile(*this / "tall.bmp", BuildBmp(tall));
  const Outcome single = Exec({"--native", "--column", "0", "tall.bmp"});
  ASSERT_EQ(single.status, 0) << single.err;
  std::string expected = "file,row,intensity\n";
  for (std::size_t at = single.out.find('\n') + 1; at < single.out.size();) {
    const std::size_t end = single.out.find('\n', at) + 1;
    expected += "tall.bmp," + single.out.substr(at, end - at);
    at = end;
  }
  expected += expected.substr(expected.find('\n') + 1);  // the second picture's lines
  for (const char* jobs : {"1", "2"}) {
    const Outcome r = Exec({"--native", "--column", "0", "--jobs", jobs, "tall.bmp", "tall.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == expected)
        << "--jobs " << jobs << ": " << r.out.size() << " bytes of " << expected.size();
  }
}

// A picture that fails part way through a long profile prints none of its lines, whatever the
// number of jobs and whether it waited for its turn: a top-down column whose file ends half way.
TEST_F(Series, APictureThatFailsPartWayPrintsNoneOfItsLines) {
  BmpFields tall;
  tall.width = 1, tall.height = -200000;
  for (int y = 0; y < 200000; ++y) tall.pixels.insert(tall.pixels.end(), {0, 0, 7, 0});
  const Bytes whole = BuildBmp(tall);
  WriteFile(*this / "cut.bmp", Bytes(whole.begin(), whole.begin() + whole.size() / 2));
  WriteFile(*this / "small.bmp", Solid(9));
  const Outcome alone = Exec({"--native", "--column", "0", "small.bmp"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  std::string small;
  for (std::size_t at = alone.out.find('\n') + 1; at < alone.out.size();) {
    const std::size_t end = alone.out.find('\n', at) + 1;
    small += "small.bmp," + alone.out.substr(at, end - at);
    at = end;
  }
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const Outcome r = Exec({"--native", "--column", "0", "--no-header", "--jobs", jobs, "small.bmp",
                            "cut.bmp", "small.bmp", "cut.bmp", "small.bmp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == small + small + small) << r.out.size() << " bytes";
    EXPECT_NE(r.err.find("rowprofile: cut.bmp: "), std::string::npos) << r.err;
  }
}

// A series of mixed pictures under tight resources gives the bytes of --jobs 1 with none: at
// --jobs 1, 2, 8 and 64, with an open-file limit of 256, a $TMPDIR of 4 MiB (a tmpfs where the
// test may mount one) whose files may not pass 768 KiB, and a reader that pauses, so that the
// pictures that wait for their turn fill what they may hold. Some pictures' lines pass the
// megabyte a waiting picture keeps in memory; some fail.
TEST_F(Series, TightResourcesChangeNothing) {
  // 26,000 columns of a long name: 1.1 MB of lines.
  const int width = 26000;
  const auto wide = [&](int height) { return Pattern(width, height, 1, 8); };
  BmpFields bmp;
  bmp.width = width, bmp.bitCount = 32;
  for (int x = 0; x < bmp.width; ++x)
    bmp.pixels.insert(bmp.pixels.end(), {std::uint8_t(x), std::uint8_t(x / 7), 9, 0});
  WriteFile(*this / "wide-picture-of-a-long-name-a.bmp", BuildBmp(bmp));
  WriteFile(*this / "wide-picture-of-a-long-name-b.png", BuildPng(wide(2), {}));
  WriteFile(*this / "wide-picture-of-a-long-name-c.tif", BuildTiff(wide(2), {.compression = 5}));
  WriteFile(*this / "wide-picture-of-a-long-name-d.jpg", BuildJpeg(wide(8), {}));
  WriteFile(*this / "small.png", BuildPng(Pattern(300, 4, 3, 8), {.colorType = 2}));
  WriteFile(*this / "small.tif", BuildTiff(Pattern(200, 3, 1, 16), {}));
  WriteFile(*this / "small.jpg", BuildJpeg(Pattern(640, 16, 3, 8), {}));
  const Bytes png = BuildPng(Pattern(300, 4, 3, 8), {.colorType = 2});
  WriteFile(*this / "cut.png", Bytes(png.begin(), png.begin() + 30));  // inside its header
  WriteText(*this / "text.bmp", "not a picture at all, but long enough to be read as a header");
  std::string list;
  const char* names[] = {"wide-picture-of-a-long-name-a.bmp",
                         "p1.bmp",
                         "wide-picture-of-a-long-name-b.png",
                         "small.png",
                         "cut.png",
                         "small.tif",
                         "wide-picture-of-a-long-name-c.tif",
                         "missing.bmp",
                         "wide-picture-of-a-long-name-d.jpg",
                         "small.jpg",
                         "text.bmp"};
  for (int i = 0; i < 2; ++i)
    for (const char* name : names) list += std::string(name) + '\n';
  WriteText(*this / "list", list);
  fs::create_directory(*this / "tmp");
  const std::vector<std::string> args{"--native", "--row", "0", "--files-from", "list"};

  // Runs the series with the limits, standard output read through a pipe that pauses.
  const auto tight = [&](const std::string& jobs, bool limited) {
    const std::string program = RP_ROWPROFILE;
    std::vector<std::string> argv{program, "--jobs", jobs};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::string tmpdir = "TMPDIR=" + (*this / "tmp").string();
    std::vector<char*> envp{tmpdir.data(), nullptr};
    const std::string tmp = (*this / "tmp").string(), err = (*this / "err").string();
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (limited) {
        const rlimit files{256, 256}, size{768 << 10, 768 << 10};
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
        if (setrlimit(RLIMIT_NOFILE, &files) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0)
          _exit(127);
        // A 4 MiB tmpfs of the process's own, gone with it, where the system lets it mount one.
        if (unshare(CLONE_NEWNS) == 0 &&
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
          (void)mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=4m");
      }
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0 ||
          chdir(dir_.Path().c_str()) != 0)
        _exit(127);
      close(out[0]);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    Outcome r{-1, "", ""};
    char buf[1 << 16];
    bool paused = false;
    std::size_t sincePause = 0;
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
      r.out.append(buf, static_cast<std::size_t>(n));
      sincePause += static_cast<std::size_t>(n);
      if (limited && !paused) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        paused = true;
      } else if (limited && sincePause >= 1 << 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sincePause = 0;
      }
    }
    close(out[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = Slurp(*this / "err");
    return r;
  };
  const Outcome one = tight("1", false);
  EXPECT_EQ(one.status, 1);
  EXPECT_GT(one.out.size(), 8u << 20);
  EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 6) << one.err;
  for (const char* jobs : {"1", "2", "8", "64"}) {
    const Outcome r = tight(jobs, true);
    EXPECT_EQ(r.status, one.status) << jobs;
    EXPECT_TRUE(r.out == one.out) << "--jobs " << jobs << ": " << r.out.size() << " bytes of "
                                  << one.out.size();
    EXPECT_EQ(r.err, one.err) << jobs;
  }
}

TEST_F(Series, ShardsWithoutHeaderJoinIntoOneCsv) {
  std::string list, parts[3];
  for (int i = 0; i < 30; ++i) {
    const std::string name = "g" + std::to_string(i) + ".bmp";
    WriteFile(*this / name, Solid(i * 5));
    list += name + '\n';
    parts[i / 10] += name + '\n';
  }
  WriteText(*this / "list", list);
  const Outcome whole = Exec({"--files-from", "list"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string joined = "file,column,intensity\n";
  for (int i = 0; i < 3; ++i) {
    WriteText(*this / ("part" + std::to_string(i)), parts[i]);
    joined += Exec({"--no-header", "--files-from", "part" + std::to_string(i)}).out;
  }
  EXPECT_TRUE(joined == whole.out);
  // And with pictures on the command line, one or several.
  const Outcome one = Exec({"--no-header", "p1.bmp"});
  EXPECT_EQ(one.out.substr(0, 10), "0,10\n1,10\n");
  EXPECT_EQ(Exec({"--no-header", "--probe", "p1.bmp", "p1.bmp"}).out, "p1.bmp,10\np1.bmp,10\n");
  EXPECT_EQ(Exec({"--no-header", "--files-from", "/dev/null"}).out, "");
  // A native profile, printed as it is sampled or whole, as a series' part.
  EXPECT_EQ(Exec({"--no-header", "--native", "--line", "0,0,1,0", "p1.bmp"}).out,
            "0,0,0,10\n1,1,0,10\n");
  EXPECT_EQ(Exec({"--no-header", "--native", "--line", "0,0,1,0", "--plot", "l.svg", "p1.bmp"}).out,
            "0,0,0,10\n1,1,0,10\n");
  EXPECT_EQ(Exec({"--no-header", "--native", "--row", "0", "p1.bmp", "p1.bmp"}).out.substr(0, 18),
            "p1.bmp,0,10\np1.bmp");
  EXPECT_EQ(Exec({"--files-from", "/dev/null"}).out, "file,column,intensity\n");
}

TEST_F(Series, UsageErrors) {
  WriteText(*this / "list", "p1.bmp\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--null", "p1.bmp"}, "--null needs --files-from"},
      {{"-0", "p1.bmp", "p1.bmp"}, "--null needs --files-from"},
      {{"--files-from", "list", "--picture", "x.png"},
       "--picture takes one PICTURE, not a --files-from list"},
      {{"--files-from", "list", "--plot", "x.svg", "p1.bmp"},
       "--plot takes one PICTURE, not a --files-from list"},
      {{"--files-from="}, "--files-from: the file name is empty"},
      {{"--jobs", "0", "p1.bmp"}, "0 is not a number of jobs from 1 to 1024"},
      {{"--jobs", "1025", "p1.bmp"}, "1025 is not a number of jobs from 1 to 1024"},
      {{"--jobs=-2", "p1.bmp"}, "-2 is not a number of jobs from 1 to 1024"},
      // A picture where the value was due: the value was forgotten.
      {{"--jobs", "p1.bmp"}, "--jobs needs a value, N (p1.bmp looks like a PICTURE)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Outcome r = Exec(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A signal while standard output waits, half way through writing a block: the run ends by the
// signal, the line being written is finished and nothing after it is.
TEST_F(Series, ASignalStopsTheRunAtTheEndOfALine) {
  std::string list;
  for (int i = 0; i < 3000; ++i) list += "p1.bmp\n";
  WriteText(*this / "list", list);
  for (const int sig : {SIGTERM, SIGINT}) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " --jobs " + jobs);
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      const std::string program = RP_ROWPROFILE;
      std::vector<std::string> args{program, "--jobs", jobs, "--files-from", "list"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        const int err = open((*this / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(dir_.Path().c_str()) != 0)
          _exit(127);
        close(out[0]);
        execv(argv[0], argv.data());
        _exit(127);
      }
      close(out[1]);
      // The pipe fills and the run waits on it; reading a few pages lets it write into the middle
      // of a block, where the signal finds it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      std::string got(10000, '\0');
      for (std::size_t n = 0; n < got.size();) {
        const ssize_t r = read(out[0], got.data() + n, got.size() - n);
        ASSERT_GT(r, 0);
        n += static_cast<std::size_t>(r);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(pid, sig);
      char buf[4096];
      for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, n);
      close(out[0]);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(Slurp(*this / "err"), "");
      EXPECT_LT(got.size(), 3000u * 378 * 12);  // it stopped early
      ASSERT_FALSE(got.empty());
      ASSERT_EQ(got.back(), '\n');  // and so the walk below ends
      // Every line whole.
      std::size_t start = got.find('\n') + 1, bad = 0;
      for (int x = 0; start < got.size(); x = (x + 1) % 378) {
        const std::size_t end = got.find('\n', start);
        const std::string expected =
            "p1.bmp," + std::to_string(x) + "," + (x <= 360 ? "10" : "255");
        bad += got.compare(start, end - start, expected) != 0;
        start = end + 1;
      }
      EXPECT_EQ(bad, 0u);
    }
  }
}

}  // namespace
}  // namespace rp::test
