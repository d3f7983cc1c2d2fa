// rowprofile through its process boundary: output, exit status, and files written or not.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "support/BmpWriter.h"

namespace rp::test {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class RowProfileCli : public ::testing::Test {
 protected:
  Outcome Exec(const std::vector<std::string>& args) {
    std::string cmd = Quote(RP_ROWPROFILE);
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " >" + Quote((dir_ / "out").string()) + " 2>" + Quote((dir_ / "err").string());
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir_ / "out"), Slurp(dir_ / "err")};
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  TempDir dir_;
};

TEST_F(RowProfileCli, PrintsTheProfileAsCsv) {
  WriteFile(dir_ / "p.bmp", Rgb24Bmp(std::vector(200, std::vector(10, RGBColor(77, 1, 2)))));
  const Outcome r = Exec({Path("p.bmp")});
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
  const Outcome r =
      Exec({"--probe", "--picture", Path("pic.png"), "--graph", Path("graph.png"), Path("p.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "9\n");
  for (const char* png : {"pic.png", "graph.png"})
    EXPECT_EQ(Slurp(dir_ / png).substr(0, 8), "\x89PNG\r\n\x1a\n") << png;
  // Nothing but the two pictures and the input is left in the directory.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
    files += e.path().filename().string()[0] == '.' ? 100 : 1;
  EXPECT_EQ(files, 5);  // p.bmp, pic.png, graph.png, out, err
}

TEST_F(RowProfileCli, FailureReportsTheMessageAndWritesNothing) {
  WriteFile(dir_ / "bad.bmp", Bytes(40, 'x'));
  const struct {
    std::string picture, message;
  } cases[] = {
      {Path("missing.bmp"), "Cannot open file " + Path("missing.bmp") + ".\n"},
      {Path("bad.bmp"), "Bitmap image is not valid.\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Exec({"--picture", Path("pic.png"), c.picture});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pic.png"));
  }
  // A PNG that cannot be written leaves no output behind.
  WriteFile(dir_ / "p.bmp", Rgb24Bmp({{clBlack}}));
  const Outcome r = Exec({"--picture", Path("no/such/dir/pic.png"), Path("p.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no/such/dir/pic.png"), std::string::npos) << r.err;
}

TEST_F(RowProfileCli, FitPrintsShortestCoefficientsOrTheFault) {
  WriteFile(dir_ / "exact.txt",
            {'0', ' ',  '2', '\n', '1', ',', '5', '.', '5', '\n', '2', ' ', '1',
             '0', '\n', '5', '.',  '5', ' ', '3', '3', '.', '6',  '2', '5', '\n'});
  Outcome r = Exec({"fit", Path("exact.txt")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 3 0.5\n");
  WriteFile(dir_ / "big.txt", {'1', 'e', '2', '0', '0', ' ', '1', '\n'});
  r = Exec({"fit", Path("big.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Floating point overflow.\n");
  EXPECT_EQ(r.out, "");
  r = Exec({"fit", Path("none.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot open file " + Path("none.txt") + ".\n");
  EXPECT_EQ(Exec({"fit", "a", "b"}).status, 2);
}

TEST_F(RowProfileCli, UsageErrorsExitWithTwo) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--bogus", "x.bmp"}, {"a.bmp", "b.bmp"}, {"--graph"}}) {
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: rowprofile"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Exec({"--help"}).status, 0);
  EXPECT_EQ(Exec({"--version"}).out.rfind("rowprofile ", 0), 0u);
}

}  // namespace
}  // namespace rp::test
