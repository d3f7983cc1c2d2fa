// What rowprofile's invocations printed and wrote before it learnt several pictures, rows, fits
// and plots, kept as files: the same invocations must give the same bytes. The deliberate
// changes since are in the history of these files: the 'rowprofile: ' prefix of error lines and
// --help documenting the new options. With RP_GOLDEN_CAPTURE=1 in the environment the test
// writes the files instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

struct Invocation {
  std::string name;               // names the golden files of the case
  std::vector<std::string> args;  // run in a directory holding the pictures below
  std::string redirect;           // standard input, if the case reads it
  int status;
  std::string err;                     // standard error, exactly
  std::vector<std::string> written{};  // files the run writes, compared byte for byte
};

const Invocation kInvocations[] = {
    {"profile", {"stripes.bmp"}, "", 0, ""},
    {"probe", {"--probe", "stripes.bmp"}, "", 0, ""},
    {"pictures",
     {"--picture", "pic.png", "--graph", "graph.png", "stripes.bmp"},
     "",
     0,
     "",
     {"pic.png", "graph.png"}},
    {"probe-graph", {"--probe", "--graph", "graph.png", "small.bmp"}, "", 0, "", {"graph.png"}},
    {"small", {"small.bmp"}, "", 0, ""},
    {"empty", {"--picture", "pic.png", "empty.bmp"}, "", 0, "", {"pic.png"}},
    {"after-dashes", {"--probe", "--", "stripes.bmp"}, "", 0, ""},
    {"missing",
     {"--picture", "pic.png", "missing.bmp"},
     "",
     1,
     "rowprofile: Cannot open file missing.bmp: No such file or directory.\n"},
    {"not-a-bmp",
     {"bad.bmp"},
     "",
     1,
     "rowprofile: bad.bmp: the file is not a BMP, PNG, TIFF or JPEG picture.\n"},
    {"short", {"--probe", "short.bmp"}, "", 1, "rowprofile: short.bmp: Stream read error.\n"},
    {"fit", {"fit", "pairs.txt"}, "", 0, ""},
    {"fit-stdin", {"fit"}, "<noisy.txt", 0, ""},
    {"fit-dash", {"fit", "-"}, "<noisy.txt", 0, ""},
    {"fit-empty", {"fit", "empty.txt"}, "", 0, ""},
    {"fit-overflow", {"fit", "huge.txt"}, "", 1, "rowprofile: Floating point overflow.\n"},
    {"fit-not-a-pair",
     {"fit", "words.txt"},
     "",
     1,
     "rowprofile: line 2: expected two numbers, x and y.\n"},
    {"fit-missing",
     {"fit", "none.txt"},
     "",
     1,
     "rowprofile: Cannot open file none.txt: No such file or directory.\n"},
    {"version", {"--version"}, "", 0, ""},
    {"help", {"--help"}, "", 0, ""},
};

// The pictures and fit inputs the invocations name.
void MakeInputs(const fs::path& dir) {
  fs::copy_file(RP_DEMO_PICTURE, dir / "stripes.bmp");
  std::vector<std::vector<TColor>> rows(200, std::vector<TColor>(40));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 40; ++x) rows[y][x] = RGBColor(x * 6 + y % 7, y, 3);
  WriteFile(dir / "small.bmp", Rgb24Bmp(rows));
  WriteFile(dir / "empty.bmp", {});
  WriteFile(dir / "bad.bmp", Bytes(40, 'x'));
  WriteFile(dir / "short.bmp", {'B', 'M', 0, 0});
  WriteText(dir / "pairs.txt",
            "# y = 2 + 3x + x^2/2\n0 2\n1,5.5\n2 10\n3 15.5\n4 22\n5.5 33.625\n");
  WriteText(dir / "noisy.txt", "0 1.1\n1 2.3\n2 2.9\n3 4.2\n4 4.8\n5 6.1\n6 7.3\n");
  WriteText(dir / "empty.txt", "");
  WriteText(dir / "huge.txt", "1e200 1\n");
  WriteText(dir / "words.txt", "1 2\nthree four\n");
}

TEST(DefaultOutputs, SameBytesAsBefore) {
  const bool capture = std::getenv("RP_GOLDEN_CAPTURE") != nullptr;
  const fs::path golden = RP_GOLDEN_DIR;
  for (const Invocation& c : kInvocations) {
    TempDir dir;
    MakeInputs(dir.Path());
    const Outcome r = RunRowProfile(dir.Path(), c.args, c.redirect);
    if (capture) {
      if (!r.out.empty()) WriteText(golden / (c.name + ".out"), r.out);
      for (const auto& f : c.written) fs::copy_file(dir / f, golden / (c.name + "." + f));
      continue;
    }
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(r.out, Slurp(golden / (c.name + ".out"))) << c.name;  // no file: nothing printed
    for (const auto& f : c.written)
      EXPECT_EQ(Slurp(dir / f), Slurp(golden / (c.name + "." + f))) << c.name << " " << f;
    // Nothing else is left in the directory: no temporary files, no output of a failed run.
    EXPECT_EQ(Listing(dir.Path()).size(), 10 + c.written.size()) << c.name;
  }
}

}  // namespace
}  // namespace rp::test
