// rowprofile through its process boundary: output, exit status, and files written or not.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "CliRun.h"
#include "support/BmpWriter.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

using RowProfileCli = RowProfileTest;

TEST_F(RowProfileCli, PrintsTheProfileAsCsv) {
  WriteFile(dir_ / "p.bmp", Rgb24Bmp(std::vector(200, std::vector(10, RGBColor(77, 1, 2)))));
  const Outcome r = Exec({"p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 379u);
  EXPECT_EQ(all[0], "column,intensity");
  EXPECT_EQ(all[1], "0,77");
  EXPECT_EQ(all[10], "9,77");
  EXPECT_EQ(all[11], "10,255");
  EXPECT_EQ(all[378], "377,255");
  EXPECT_EQ(r.err, "");
}

TEST_F(RowProfileCli, ProbeAndPngFiles) {
  WriteFile(dir_ / "p.bmp", Rgb24Bmp(std::vector(200, std::vector(200, RGBColor(9, 1, 2)))));
  const Outcome r = Exec({"--probe", "--picture", "pic.png", "--graph", "graph.png", "p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "9\n");
  for (const char* png : {"pic.png", "graph.png"})
    EXPECT_EQ(Slurp(dir_ / png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
  EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"graph.png", "p.bmp", "pic.png"}));
}

// However a run fails, the files it was asked for are as they were before it: none is made, and
// one that existed keeps its content.
const std::string kOldPng =
    "\x89PNG\r\n\x1a\nold";  // a PNG file's signature: one --picture replaces
TEST_F(RowProfileCli, WritesAllThatWasAskedOrNothing) {
  WriteFile(dir_ / "p.bmp", Rgb24Bmp({{clBlack}}));
  WriteFile(dir_ / "bad.bmp", Bytes(40, 'x'));
  fs::create_directory(dir_ / "dir");
  const struct {
    std::vector<std::string> args;
    std::string redirect, err;
  } cases[] = {
      {{"--picture", "a.png", "missing.bmp"},
       "",
       "rowprofile: Cannot open file missing.bmp: No such file or directory.\n"},
      {{"--picture", "a.png", "bad.bmp"},
       "",
       "rowprofile: bad.bmp: the file is not a BMP, PNG, TIFF or JPEG picture.\n"},
      {{"--picture", "a.png", "--graph", "dir", "p.bmp"},
       "",
       "rowprofile: Cannot write dir: Is a directory.\n"},
      {{"--graph", "a.png", "--picture", "no/such/dir/pic.png", "p.bmp"},
       "",
       "rowprofile: Cannot write no/such/dir/pic.png: No such file or directory.\n"},
      {{"--picture", "a.png", "p.bmp"},
       ">/dev/full",
       "rowprofile: Cannot write the standard output: No space left on device.\n"},
      {{"--probe", "--picture", "old.png", "--graph", "a.png", "p.bmp"},
       ">/dev/full",
       "rowprofile: Cannot write the standard output: No space left on device.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.redirect);
    WriteText(dir_ / "old.png", kOldPng);
    const Outcome r = Exec(c.args, c.redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Listing(dir_.Path()),
              (std::vector<std::string>{"bad.bmp", "dir", "old.png", "p.bmp"}));
    EXPECT_TRUE(Slurp(dir_ / "old.png") == kOldPng);
  }
}

TEST_F(RowProfileCli, TwoOutputsNamingOneFileAreAUsageError) {
  WriteFile(dir_ / "p.bmp", Rgb24Bmp({{clBlack}}));
  WriteText(dir_ / "a.png", "a");
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("a.png", dir_ / "link.png");
  fs::create_symlink("new.png", dir_ / "to-new.png");
  fs::create_symlink("sub/../new.png", dir_ / "to-new-2.png");
  const std::pair<std::string, std::string> cases[] = {
      {"new.png", "new.png"},         {"new.png", "./sub/../new.png"}, {"a.png", "link.png"},
      {"to-new.png", "to-new-2.png"}, {"new.png", "to-new.png"},
  };
  for (const auto& [picture, graph] : cases) {
    const Outcome r = Exec({"--picture", picture, "--graph", graph, "p.bmp"});
    EXPECT_EQ(r.status, 2) << picture << " " << graph;
    EXPECT_NE(r.err.find("--picture and --graph name the same file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"a.png", "link.png", "p.bmp", "sub",
                                                              "to-new-2.png", "to-new.png"}));
    EXPECT_EQ(Slurp(dir_ / "a.png"), "a");
  }
}

// Standard output redirected to a file that is also an output: the file would get one of the
// two and the other would be lost, so it is refused as two outputs naming one file are.
TEST_F(RowProfileCli, AnOutputThatIsStandardOutputIsAUsageError) {
  WriteFile(dir_ / "p.bmp", Rgb24Bmp({{clBlack}}));
  fs::create_symlink("out.txt", dir_ / "link.txt");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--plot", "out.txt", "p.bmp"}, "--plot names the standard output"},
      {{"--probe", "--picture", "out.txt", "p.bmp"}, "--picture names the standard output"},
      {{"--graph", "link.txt", "p.bmp"}, "--graph names the standard output"},
  };
  for (const auto& c : cases) {
    WriteText(dir_ / "out.txt", "old");
    const Outcome r = Exec(c.args, ">>out.txt");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "rowprofile: " + c.message);
    EXPECT_EQ(Slurp(dir_ / "out.txt"), "old") << c.message;
    EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"link.txt", "out.txt", "p.bmp"}));
  }
}

TEST_F(RowProfileCli, FitPrintsShortestCoefficientsOrTheFault) {
  std::string manyLines;  // whose sums overflow, in more than one block
  for (int i = 0; i < 10000; ++i) manyLines += "1e200 1\n";
  const struct {
    std::string input;
    int status;
    std::string out, err;
  } cases[] = {
      {"0 2\n1,5.5\n2 10\n5.5 33.625\n", 0, "2 3 0.5\n", ""},
      {"1e200 1\n", 1, "", "rowprofile: Floating point overflow.\n"},
      // Underflows round to zero: three points on x = 0 make a singular system.
      {"1e-400 1\n-1e-400 2\n0 3\n", 0, "0 0 0\n", ""},
      {"0 1\n1 1e400\n", 1, "", "rowprofile: line 2: 1e400 is outside the range of a double.\n"},
      {"0 1\n1 2\ninf 3\n", 1, "", "rowprofile: line 3: inf is not a decimal number.\n"},
      {"0 nan\n", 1, "", "rowprofile: line 1: nan is not a decimal number.\n"},
      // The points are summed as they are read; a line that is not a pair, further on, is still
      // the error reported, as it was when the sums came after the reading.
      {manyLines + "3 x\n", 1, "", "rowprofile: line 10001: expected two numbers, x and y.\n"},
      {manyLines + "3 4\n", 1, "", "rowprofile: Floating point overflow.\n"},
  };
  for (const auto& c : cases) {
    WriteText(dir_ / "in.txt", c.input);
    const Outcome r = Exec({"fit", "in.txt"});
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.out, c.out) << c.input;
    EXPECT_EQ(r.err, c.err) << c.input;
  }
  const Outcome r = Exec({"fit", "none.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rowprofile: Cannot open file none.txt: No such file or directory.\n");
  EXPECT_EQ(Exec({"fit", "a", "b"}).status, 2);
}

// An input that cannot be read is an error, not an empty input (which fits to 0 0 0).
TEST_F(RowProfileCli, FitInputThatCannotBeRead) {
  fs::create_directory(dir_ / "dir");
  const struct {
    std::vector<std::string> args;
    std::string redirect, err;
  } cases[] = {
      {{"fit"}, "<&-", "rowprofile: Cannot read the standard input: Bad file descriptor.\n"},
      {{"fit", "-"}, "<dir", "rowprofile: Cannot read the standard input: Is a directory.\n"},
      {{"fit", "dir"}, "", "rowprofile: Cannot open file dir: Is a directory.\n"},
      // An empty name is not standard input.
      {{"fit", ""}, "<dir", "rowprofile: Cannot open file: the name is empty.\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Exec(c.args, c.redirect);
    EXPECT_EQ(r.status, 1) << c.redirect;
    EXPECT_EQ(r.out, "") << c.redirect;
    EXPECT_EQ(r.err, c.err) << c.redirect;
  }
}

TEST_F(RowProfileCli, HelpAndVersionCheckTheirOutput) {
  for (const std::string option : {"--help", "--version"}) {
    const Outcome ok = Exec({option});
    EXPECT_EQ(ok.status, 0) << option;
    EXPECT_EQ(ok.err, "") << option;
    EXPECT_NE(ok.out.find("rowprofile"), std::string::npos) << option;
    const Outcome full = Exec({option}, ">/dev/full");
    EXPECT_EQ(full.status, 1) << option;
    EXPECT_EQ(full.err, "rowprofile: Cannot write the standard output: No space left on device.\n")
        << option;
  }
}

// A picture that is not a file: standard input as "-" or /dev/stdin, a named pipe, a pipe on
// standard input; alone or in a series. An empty name is said to be one.
TEST_F(RowProfileCli, PicturesThatAreNotFiles) {
  const Bytes bmp = Rgb24Bmp(std::vector(200, std::vector(200, RGBColor(9, 1, 2))));
  WriteFile(dir_ / "p.bmp", bmp);
  // The same pixels as PNG: its reader and the BMP reader share one opening of the stream.
  Samples rgb{200, 200, 3, 8, {}};
  for (int i = 0; i < 200 * 200; ++i) rgb.values.insert(rgb.values.end(), {9, 1, 2});
  const Bytes png = BuildPng(rgb, {.colorType = 2});
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    std::string redirect;
    bool feedFifo;
    int status;
    std::string out, err;
    bool feedPng = false;
  } cases[] = {
      {{"--probe", "-"}, "<fifo", true, 0, "9\n", "", true},
      {{"--probe", "fifo"}, "", true, 0, "9\n", "", true},
      {{"--probe", "p.bmp", "-"}, "<fifo", true, 0, "file,intensity\np.bmp,9\n-,9\n", "", true},
      {{"--native", "--line", "0,199,1,199", "--channel", "blue", "-"},
       "<fifo",
       true,
       0,
       "index,x,y,intensity\n0,0,199,2\n1,1,199,2\n",
       "",
       true},
      {{"--probe", "-"}, "<p.bmp", false, 0, "9\n", ""},
      {{"--probe", "-"}, "<fifo", true, 0, "9\n", ""},
      {{"--probe", "/dev/stdin"}, "<fifo", true, 0, "9\n", ""},
      {{"--probe", "fifo"}, "", true, 0, "9\n", ""},
      {{"--probe", "-", "p.bmp"}, "<fifo", true, 0, "file,intensity\n-,9\np.bmp,9\n", ""},
      {{"--probe", "p.bmp", "fifo"}, "", true, 0, "file,intensity\np.bmp,9\nfifo,9\n", ""},
      {{"--probe", ""}, "", false, 1, "", "rowprofile: Cannot open file: the name is empty.\n"},
      {{"--probe", "", "p.bmp"},
       "",
       false,
       1,
       "file,intensity\np.bmp,9\n",
       "rowprofile: Cannot open file: the name is empty.\n"},
  };
  // The run reads no more of a stream than the picture needs: the writer may find no reader.
  const auto oldPipe = signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.redirect);
    // The writer waits for the run to open the pipe, and gives up if it never does.
    std::thread writer;
    if (c.feedFifo)
      writer = std::thread([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        while (fd < 0 && std::chrono::steady_clock::now() < end) {
          fd = open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
          if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, 0);
        // In pieces, as a slow writer gives them.
        const Bytes& picture = c.feedPng ? png : bmp;
        for (std::size_t at = 0; at < picture.size(); at += 5000) {
          const std::size_t n = std::min<std::size_t>(5000, picture.size() - at);
          if (write(fd, picture.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        close(fd);
      });
    const Outcome r = Exec(c.args, c.redirect);
    if (writer.joinable()) writer.join();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  signal(SIGPIPE, oldPipe);
}

}  // namespace
}  // namespace rp::test
