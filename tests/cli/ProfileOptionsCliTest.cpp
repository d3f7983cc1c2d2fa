// rowprofile's options beyond the window's defaults, through the process boundary: several
// pictures, any row, the fit of the profile, the plot, their usage errors and the progress line.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "CliRun.h"
#include "PlotCheck.h"
#include "graphics/MemoryCanvas.h"

namespace rp::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A picture whose rows and columns all differ: red = (3x + 5y) mod 256.
std::vector<std::vector<TColor>> Gradient(int width, int height) {
  std::vector<std::vector<TColor>> rows(height, std::vector<TColor>(width));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[y][x] = RGBColor((3 * x + 5 * y) & 0xFF, 7, 9);
  return rows;
}

// Row `row` as the window's in-memory picture surface holds it after drawing the picture.
std::vector<int> SurfaceRow(const Bytes& bmp, int row) {
  TMemoryCanvas surface(361, 249);
  surface.Draw(0, 0, BitmapFrom(bmp));
  std::vector<int> values;
  for (int x = 0; x < 378; ++x) values.push_back(Intensity(surface.Pixel(x, row)));
  return values;
}

std::string ProfileCsv(const std::vector<int>& values, const std::string& prefix) {
  std::string csv;
  for (std::size_t x = 0; x < values.size(); ++x)
    csv += prefix + std::to_string(x) + "," + std::to_string(values[x]) + "\n";
  return csv;
}

using ProfileOptions = RowProfileTest;

TEST_F(ProfileOptions, RowIsTheRowOfTheInMemorySurface) {
  const Bytes large = Rgb24Bmp(Gradient(400, 300)), small = Rgb24Bmp(Gradient(130, 155));
  WriteFile(*this / "large.bmp", large);
  WriteFile(*this / "small.bmp", small);
  for (int row : {0, 1, 149, 150, 154, 155, 160, 248}) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::string y = std::to_string(row);
    Outcome r = Exec({"--row", y, "large.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "column,intensity\n" + ProfileCsv(SurfaceRow(large, row), ""));
    // A series samples on a surface of its own; the numbers are the same.
    r = Exec({"--row=" + y, "large.bmp", "small.bmp"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "file,column,intensity\n" + ProfileCsv(SurfaceRow(large, row), "large.bmp,") +
                         ProfileCsv(SurfaceRow(small, row), "small.bmp,"));
    // The probe stays the window's pixel (112, 160) whatever the row.
    r = Exec({"--row", y, "--probe", "large.bmp"});
    EXPECT_EQ(r.out, std::to_string(SurfaceRow(large, 160)[112]) + "\n");
  }
}

// --row is read in decimal however it is spelt: a leading zero does not make it octal.
TEST_F(ProfileOptions, RowIsDecimalWithLeadingZeros) {
  const Bytes p = Rgb24Bmp(Gradient(400, 300));
  WriteFile(*this / "p.bmp", p);
  const std::pair<std::string, int> cases[] = {
      {"00", 0}, {"010", 10}, {"0150", 150}, {"0248", 248}};
  for (const auto& [spelt, row] : cases) {
    const Outcome r = Exec({"--row", spelt, "p.bmp"});
    EXPECT_EQ(r.status, 0) << spelt << ": " << r.err;
    EXPECT_EQ(r.out, "column,intensity\n" + ProfileCsv(SurfaceRow(p, row), "")) << spelt;
  }
}

TEST_F(ProfileOptions, ASeriesGoesOnPastAFailingPicture) {
  const Bytes a = Rgb24Bmp(Gradient(400, 300)), b = Rgb24Bmp(Gradient(200, 170));
  WriteFile(*this / "a.bmp", a);
  WriteFile(*this / "bad.bmp", Bytes(40, 'x'));
  WriteFile(*this / "b,\"1\".bmp", b);  // a name CSV must quote
  const std::vector<std::string> pictures{"a.bmp", "missing.bmp", "bad.bmp", "b,\"1\".bmp"};
  const std::string bName = "\"b,\"\"1\"\".bmp\"";
  const std::string errors =
      "rowprofile: Cannot open file missing.bmp: No such file or directory.\n"
      "rowprofile: bad.bmp: the file is not a BMP, PNG, TIFF or JPEG picture.\n";

  Outcome r = Exec(pictures);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, errors);
  EXPECT_EQ(r.out, "file,column,intensity\n" + ProfileCsv(SurfaceRow(a, 150), "a.bmp,") +
                       ProfileCsv(SurfaceRow(b, 150), bName + ","));

  std::vector<std::string> args = pictures;
  args.insert(args.begin(), "--probe");
  r = Exec(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, errors);
  EXPECT_EQ(r.out, "file,intensity\na.bmp," + std::to_string(SurfaceRow(a, 160)[112]) + "\n" +
                       bName + "," + std::to_string(SurfaceRow(b, 160)[112]) + "\n");

  // Each line of a series with --fit is the fit of that picture alone.
  args[0] = "--fit";
  r = Exec(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, errors);
  const auto fitOf = [&](const std::string& picture) { return Exec({"--fit", picture}).out; };
  std::string aFit = fitOf("a.bmp"), bFit = fitOf("b,\"1\".bmp");
  std::replace(aFit.begin(), aFit.end(), ' ', ',');
  std::replace(bFit.begin(), bFit.end(), ' ', ',');
  EXPECT_EQ(r.out, "file,A0,A1,A2\na.bmp," + aFit + bName + "," + bFit);

  // All pictures good: exit 0.
  r = Exec({"--probe", "a.bmp", "a.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out).size(), 3u);
}

// A name with a line break or a terminal escape in it neither breaks a report into lines that do
// not begin with the program's name nor drives the terminal: control characters are escaped.
TEST_F(ProfileOptions, ControlCharactersAreEscapedOnStandardError) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"a\nb.bmp"}, "rowprofile: Cannot open file a\\nb.bmp: No such file or directory.\n"},
      {{"--probe", "a\r\tb.bmp", "c\x1b[2Jd.bmp"},
       "rowprofile: Cannot open file a\\r\\tb.bmp: No such file or directory.\n"
       "rowprofile: Cannot open file c\\x1b[2Jd.bmp: No such file or directory.\n"},
      {{"--row", "1\n", "p.bmp"}, "rowprofile: --row: 1\\n is not a row from 0 to 248\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Exec(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

TEST_F(ProfileOptions, FitIsTheFitOfTheProfilePairs) {
  WriteFile(*this / "p.bmp", Rgb24Bmp(Gradient(400, 300)));
  WriteFile(*this / "s.bmp", Rgb24Bmp(Gradient(90, 200)));
  WriteFile(*this / "flat.bmp", Rgb24Bmp(std::vector(249, std::vector(361, RGBColor(40, 0, 0)))));
  const struct {
    std::string picture;
    int row;
    std::string columns;  // empty: the default, 0:360
    int first, last;
  } cases[] = {
      {"p.bmp", 150, "", 0, 360},          {"p.bmp", 7, "0:377", 0, 377},
      {"p.bmp", 248, "100:200", 100, 200}, {"s.bmp", 150, "", 0, 360},
      {"s.bmp", 150, "80:100", 80, 100},   {"p.bmp", 150, "5:5", 5, 5},  // singular: zeros
      {"p.bmp", 150, "5:6", 5, 6},         {"flat.bmp", 20, "", 0, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture + " --row " + std::to_string(c.row) + " --columns " + c.columns);
    const std::string row = std::to_string(c.row);
    const Outcome profile = Exec({"--row", row, c.picture});
    std::string pairs;
    for (const auto& line : Lines(profile.out)) {
      const auto comma = line.find(',');
      if (line[0] < '0' || line[0] > '9') continue;  // the header
      const int column = std::stoi(line.substr(0, comma));
      if (column >= c.first && column <= c.last) pairs += line + "\n";
    }
    WriteText(*this / "pairs.txt", pairs);
    const Outcome fit = Exec({"fit", "pairs.txt"});
    std::vector<std::string> args{"--fit", "--row", row, c.picture};
    if (!c.columns.empty()) args.insert(args.begin() + 1, {"--columns", c.columns});
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, fit.out);
    EXPECT_EQ(Lines(r.out).size(), 1u);
  }
  EXPECT_EQ(Exec({"--fit", "--columns", "5:5", "p.bmp"}).out, "0 0 0\n");
}

TEST_F(ProfileOptions, PlotShowsWhatWasPrinted) {
  const Bytes p = Rgb24Bmp(Gradient(400, 300));
  WriteFile(*this / "p.bmp", p);
  const auto values = SurfaceRow(p, 42);
  const TExpectedPlot::TFit noFit{};
  for (const bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "with --fit" : "without --fit");
    std::vector<std::string> args{"--row", "42", "--plot", "plot.svg", "p.bmp"};
    if (fit) args.insert(args.begin(), {"--fit", "--columns", "30:300"});
    const Outcome r = Exec(args);
    ASSERT_EQ(r.status, 0) << r.err;
    TExpectedPlot expected{
        "Row 42 of p.bmp", {values.begin(), values.end()}, SurfaceRow(p, 160)[112], {}, 42, {}};
    if (fit) {
      std::istringstream coefficients(r.out);
      TExpectedPlot::TFit f = noFit;
      coefficients >> f.a0 >> f.a1 >> f.a2;
      f.first = 30;
      f.last = 300;
      expected.fit = f;
    } else {
      EXPECT_EQ(r.out, "column,intensity\n" + ProfileCsv(values, ""));
    }
    ExpectPlot(Slurp(*this / "plot.svg"), expected);
  }
}

// --plot - writes the plot to standard output in place of what would be printed there, so that
// the output is one document; the other files are still written all or nothing, the plot on
// standard output being the last step they wait for.
TEST_F(ProfileOptions, PlotToStandardOutput) {
  const Bytes p = Rgb24Bmp(Gradient(400, 300));
  WriteFile(*this / "p.bmp", p);
  const auto values = SurfaceRow(p, 150);
  const int probe = SurfaceRow(p, 160)[112];

  Outcome r = Exec({"--plot", "-", "p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPlot(r.out, {"Row 150 of p.bmp", {values.begin(), values.end()}, probe, {}, 150, {}});
  ASSERT_EQ(Exec({"--plot", "file.svg", "p.bmp"}).status, 0);
  EXPECT_EQ(r.out, Slurp(*this / "file.svg"));

  // With --fit and --graph: the plot shows the fit, the graph is the one written without it.
  std::istringstream coefficients(Exec({"--fit", "--columns", "10:300", "p.bmp"}).out);
  TExpectedPlot::TFit f{0, 0, 0, 10, 300};
  coefficients >> f.a0 >> f.a1 >> f.a2;
  r = Exec({"--fit", "--columns", "10:300", "--graph", "g.png", "--plot", "-", "p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPlot(r.out, {"Row 150 of p.bmp", {values.begin(), values.end()}, probe, f, 150, {}});
  ASSERT_EQ(Exec({"--graph", "alone.png", "p.bmp"}).status, 0);
  EXPECT_EQ(Slurp(*this / "g.png"), Slurp(*this / "alone.png"));

  // With --native.
  r = Exec({"--native", "--row", "3", "--plot", "-", "p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(r.out.find("Row 3 of p.bmp"), std::string::npos);

  // Standard output full: the graph is not left behind.
  fs::remove(*this / "g.png");
  r = Exec({"--graph", "g.png", "--plot", "-", "p.bmp"}, ">/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rowprofile: Cannot write the standard output: No space left on device.\n");
  // No file is named "-".
  EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"alone.png", "file.svg", "p.bmp"}));
}

// However a run fails, the files it was asked for are as they were before it.
TEST_F(ProfileOptions, PlotIsWrittenAllOrNothing) {
  WriteFile(*this / "p.bmp", Rgb24Bmp(Gradient(20, 20)));
  fs::create_directory(*this / "dir");
  const struct {
    std::vector<std::string> args;
    std::string redirect;
  } cases[] = {
      {{"--plot", "old.svg", "--picture", "dir", "p.bmp"}, ""},
      {{"--plot", "dir", "--graph", "new.png", "p.bmp"}, ""},
      {{"--plot", "old.svg", "--graph", "new.png", "p.bmp"}, ">/dev/full"},
      {{"--plot", "new.svg", "missing.bmp"}, ""},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const auto& a : c.args) command += a + " ";
    SCOPED_TRACE(command + c.redirect);
    WriteText(*this / "old.svg", "<svg>old</svg>");  // a plot may replace it
    const Outcome r = Exec(c.args, c.redirect);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"dir", "old.svg", "p.bmp"}));
    EXPECT_EQ(Slurp(*this / "old.svg"), "<svg>old</svg>");
  }
}

TEST_F(ProfileOptions, UsageErrorsExitWithTwoAndWriteNothing) {
  WriteFile(*this / "p.bmp", Rgb24Bmp(Gradient(20, 20)));
  fs::create_symlink("p.bmp", *this / "link.bmp");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no PICTURE given"},
      {{"--row", "5"}, "no PICTURE given"},
      // Each fault is a sentence that names the option; of several, the first given.
      {{"--bogus", "p.bmp"}, "--bogus is not an option"},
      {{"--bogus", "--other=1", "p.bmp"}, "--bogus is not an option"},
      {{"p.bmp", "--other=1", "--bogus"}, "--other is not an option"},
      {{"-hx"}, "-hx is not an option"},
      {{"--=x", "p.bmp"}, "--=x is not an option"},
      {{"-0h", "--files-from", "list"}, "-0h is not an option"},
      {{"--graph"}, "--graph needs a value, FILE.png"},
      {{"--row", "5", "--jobs"}, "--jobs needs a value, N"},
      // A flag takes no value: "--fit=0" would turn it off, "--probe=false" not.
      {{"--fit=0", "--columns", "0:5", "p.bmp"}, "--fit takes no value"},
      {{"--fit=-1", "p.bmp"}, "--fit takes no value"},
      {{"--fit=", "p.bmp"}, "--fit takes no value"},
      {{"--probe=false", "--fit", "p.bmp"}, "--probe takes no value"},
      {{"--help=1"}, "--help takes no value"},
      {{"--no-header=yes", "p.bmp"}, "--no-header takes no value"},
      {{"--row", "249", "p.bmp"}, "--row: 249 is not a row from 0 to 248"},
      {{"--row", "-1", "p.bmp"}, "--row: -1 is not a row from 0 to 248"},
      {{"--row", "1.5", "p.bmp"}, "--row: 1.5 is not a row from 0 to 248"},
      {{"--row", "0x10", "p.bmp"}, "--row: 0x10 is not a row from 0 to 248"},
      {{"--row", " 5", "p.bmp"}, "--row:  5 is not a row from 0 to 248"},
      {{"--row", "", "p.bmp"}, "--row:  is not a row from 0 to 248"},
      {{"--row", "1", "--row", "2", "p.bmp"}, "--row is given twice"},
      {{"--row=1", "--fit", "--row", "1", "p.bmp"}, "--row is given twice"},
      {{"--plot", "a.svg", "--plot", "b.svg", "p.bmp"}, "--plot is given twice"},
      // One rule for flags and values: an option is given once.
      {{"--fit", "--fit", "p.bmp"}, "--fit is given twice"},
      {{"--native", "--row", "1", "--native", "p.bmp"}, "--native is given twice"},
      // A value forgotten: the picture after the option taken for its value.
      {{"--row", "p.bmp"}, "--row needs a value, Y (p.bmp looks like a PICTURE)"},
      {{"--native", "--column", "IMG_01.JPG"},
       "--column needs a value, X (IMG_01.JPG looks like a PICTURE)"},
      {{"--plot", "p.bmp"}, "no PICTURE given (p.bmp was taken as the file name of --plot)"},
      {{"--graph", "g.png"}, "no PICTURE given (g.png was taken as the file name of --graph)"},
      // --plot-range: with --native, full or limits.
      {{"--plot", "a.svg", "--plot-range", "full", "p.bmp"},
       "--plot-range: the chart of the surface always spans 0 to 255; use it with --native"},
      {{"--native", "--row", "1", "--plot", "a.svg", "--plot-range", "5:5", "p.bmp"},
       "--plot-range: 5:5 is not full or limits LO:HI with -1e9 <= LO < HI <= 1e9, HI - LO >= "
       "1e-6"},
      {{"--native", "--row", "1", "--plot", "a.svg", "--plot-range", "-1e308:1e308", "p.bmp"},
       "--plot-range: -1e308:1e308 is not full or limits LO:HI with -1e9 <= LO < HI <= 1e9, HI - "
       "LO >= 1e-6"},
      {{"--native", "--row", "1", "--plot", "a.svg", "--plot-range", "0:inf", "p.bmp"},
       "--plot-range: 0:inf is not full or limits LO:HI with -1e9 <= LO < HI <= 1e9, HI - LO >= "
       "1e-6"},
      {{"--native", "--row", "1", "--plot-range", "0:9", "p.bmp"}, "--plot-range needs --plot"},
      {{"--columns", "1:2", "p.bmp"}, "--columns needs --fit"},
      {{"--fit", "--columns", "3:2", "p.bmp"},
       "--columns: 3:2 is not a column range A:B with 0 <= A <= B <= 377"},
      {{"--fit", "--columns", "0:378", "p.bmp"},
       "--columns: 0:378 is not a column range A:B with 0 <= A <= B <= 377"},
      {{"--fit", "--columns", "7", "p.bmp"},
       "--columns: 7 is not a column range A:B with 0 <= A <= B <= 377"},
      {{"--probe", "--fit", "p.bmp"}, "--probe cannot be given with --fit"},
      {{"--fit", "--probe", "p.bmp"}, "--probe cannot be given with --fit"},
      {{"--picture", "a.png", "p.bmp", "p.bmp"}, "--picture takes one PICTURE"},
      {{"--plot", "a.svg", "p.bmp", "q.bmp"}, "--plot takes one PICTURE"},
      {{"--graph", "a.png", "--plot", "./a.png", "p.bmp"}, "--graph and --plot name the same file"},
      {{"--picture", "out", "--plot", "out", "p.bmp"}, "--picture and --plot name the same file"},
      {{"--plot", "link.bmp", "p.bmp"}, "--plot names the PICTURE itself"},
      // An empty value is empty: it does not take the next argument as the option's value.
      {{"--picture", "", "p.bmp"}, "--picture: the file name is empty"},
      {{"--picture=", "new.png", "p.bmp"}, "--picture: the file name is empty"},
      {{"--graph=", "p.bmp"}, "--graph: the file name is empty"},
      {{"--plot=", "new.svg", "p.bmp"}, "--plot: the file name is empty"},
      {{"--row=", "5", "p.bmp"}, "--row:  is not a row from 0 to 248"},
      {{"--fit", "--columns=", "1:2", "p.bmp"},
       "--columns:  is not a column range A:B with 0 <= A <= B <= 377"},
      {{"fit", "a", "b"}, "rowprofile fit takes one FILE"},
      {{"fit", "a", "--", "b"}, "rowprofile fit takes one FILE"},
      {{"fit", "--bogus", "a"}, "--bogus is not an option of rowprofile fit"},
      {{"fit", "-hx"}, "-hx is not an option of rowprofile fit"},
  };
  for (const auto& c : cases) {
    const Outcome r = Exec(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err).at(0), "rowprofile: " + c.message);
    EXPECT_NE(r.err.find("rowprofile: usage: rowprofile [OPTIONS] PICTURE..."), std::string::npos);
    EXPECT_EQ(Listing(dir_.Path()), (std::vector<std::string>{"link.bmp", "p.bmp"}));
  }
}

// What the usage errors leave alone: -h alone is help, and after "--" a name that looks like an
// option is a PICTURE.
TEST_F(ProfileOptions, ShortHelpAndPicturesAfterDashes) {
  WriteFile(*this / "p.bmp", Rgb24Bmp(Gradient(20, 20)));
  const Outcome help = Exec({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, Exec({"--help"}).out);
  const Outcome dashes = Exec({"--probe", "--", "-hx"});
  EXPECT_EQ(dashes.status, 1);
  EXPECT_EQ(dashes.err, "rowprofile: Cannot open file -hx: No such file or directory.\n");
}

// Runs rowprofile on 200 pictures with standard error on a terminal or in a file, holding the
// run up for more than a second by reading none of its standard output (a pipe) for that long;
// returns what standard error received.
std::string SlowSeriesError(const fs::path& dir, bool terminal) {
  const std::string program = RP_ROWPROFILE;
  std::vector<std::string> args{program};
  args.insert(args.end(), 200, "a.bmp");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path errFile = dir / "series.err";

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  int master = -1;
  const pid_t pid = terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    if (!terminal) {
      const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
    }
    setenv("TERM", "xterm", 1);  // a terminal that takes the line's escape sequences
    if (chdir(dir.c_str()) == 0) execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  char buf[4096];
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  std::string received;
  if (terminal) {
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) received.append(buf, n);
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return terminal ? received : Slurp(errFile);
}

TEST_F(ProfileOptions, ProgressOnlyOnATerminal) {
  WriteFile(*this / "a.bmp", Rgb24Bmp(Gradient(20, 20)));
  // On a terminal: the line shows once the run has lasted more than a moment, ends with the
  // count of all pictures, and is taken off at the end.
  const std::string shown = SlowSeriesError(dir_.Path(), true);
  EXPECT_NE(shown.find("\rrowprofile: "), std::string::npos) << shown;
  const auto last = shown.rfind("\rrowprofile: ");
  ASSERT_NE(last, std::string::npos) << shown;
  const std::string end = "\rrowprofile: 200 of 200 pictures, ";
  ASSERT_EQ(shown.compare(last, end.size(), end), 0) << shown;
  // The rate follows; the time left only while pictures are left.
  const auto lineEnd = shown.find('\r', last + 1);
  ASSERT_NE(lineEnd, std::string::npos) << shown;
  // Each line is followed by an erase to the end of the screen, and the cursor goes back to its
  // start; at the end the line is erased.
  std::string line = shown.substr(last + 1, lineEnd - last - 1);
  ASSERT_GE(line.size(), 3u);
  EXPECT_EQ(line.substr(line.size() - 3), "\x1b[J") << line;
  line.resize(line.size() - 3);
  EXPECT_EQ(line.find("left"), std::string::npos) << line;
  EXPECT_EQ(line.back(), 's') << line;
  EXPECT_EQ(shown.substr(lineEnd), "\r\r\x1b[J") << shown;
  // A line before the last shows the time left.
  EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
  // Elsewhere: nothing.
  EXPECT_EQ(SlowSeriesError(dir_.Path(), false), "");
}

}  // namespace
}  // namespace rp::test
