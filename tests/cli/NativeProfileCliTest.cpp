// rowprofile --native through its process boundary: rows, columns and segments of pictures of
// every storage (bottom-up, top-down, palette, 16-bit 5-6-5), against values worked out from the
// pixels that built them; bands and channels; the fit, the plot, series and usage errors.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>
#include <tuple>

#include "CliRun.h"
#include "XmlTree.h"

namespace rp::test {
namespace {

using Pixel = std::function<TColor(int x, int y)>;

std::string Shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// The pictures, each 23 x 17 with its own pixels, and the BMP storing them.
struct TPicture {
  std::string name;
  Pixel pixel;  // as shown, (0, 0) at the top-left
  Bytes file;
};

std::vector<TPicture> Pictures() {
  constexpr int kW = 23, kH = 17;
  std::vector<TPicture> out;
  const Pixel colour = [](int x, int y) { return RGBColor((7 * x + 11 * y) % 256, 3 * x, 5 * y); };
  std::vector<std::vector<TColor>> rows(kH, std::vector<TColor>(kW));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) rows[y][x] = colour(x, y);
  out.push_back({"bottom-up 24-bit", colour, Rgb24Bmp(rows)});

  std::vector<Bytes> stored(kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const TColor c = colour(x, y);
      stored[y].insert(stored[y].end(),
                       {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    }
  BmpFields topDown;
  topDown.width = kW, topDown.height = -kH, topDown.pixels = StoreRows(stored, true);
  out.push_back({"top-down 24-bit", colour, BuildBmp(topDown)});

  const std::vector<TColor> palette = {RGBColor(10, 20, 30), RGBColor(200, 100, 50),
                                       RGBColor(0, 255, 7), RGBColor(99, 98, 97)};
  const Pixel indexed = [palette](int x, int y) { return palette[(x + 2 * y) % 4]; };
  std::vector<Bytes> indices(kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) indices[y].push_back(std::uint8_t((x + 2 * y) % 4));
  BmpFields pal;
  pal.width = kW, pal.height = kH, pal.bitCount = 8, pal.palette = palette, pal.colorsUsed = 4;
  pal.pixels = StoreRows(indices);
  out.push_back({"8-bit palette", indexed, BuildBmp(pal)});

  // 5-6-5: red (x + y) % 32 of 31, green x of 63, blue y of 31, each scaled to 0..255 rounded.
  const auto scale = [](int v, int max) { return (2 * v * 255 + max) / (2 * max); };
  const Pixel rgb565 = [scale](int x, int y) {
    return RGBColor(scale((x + y) % 32, 31), scale(x, 63), scale(y, 31));
  };
  std::vector<Bytes> words(kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const unsigned v = ((x + y) % 32) << 11 | x << 5 | y;
      words[y].insert(words[y].end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
  BmpFields f565;
  f565.width = kW, f565.height = kH, f565.bitCount = 16, f565.compression = 3;
  f565.masks = {0xF800, 0x07E0, 0x001F};
  f565.pixels = StoreRows(words);
  out.push_back({"16-bit 5-6-5", rgb565, BuildBmp(f565)});
  return out;
}

int Red(TColor c) {
  return c & 0xFF;
}

using NativeCli = RowProfileTest;

// Row Y, column X and a few segments, with bands, worked out from the pixels: a band's rows (or
// columns) inside the picture, averaged; a segment's points by hand.
TEST_F(NativeCli, RowsColumnsAndSegmentsOfEveryStorage) {
  constexpr int kW = 23, kH = 17;
  for (const TPicture& p : Pictures()) {
    SCOPED_TRACE(p.name);
    WriteFile(*this / "p.bmp", p.file);
    const auto mean = [&](int x, int y, int dx, int dy, int from, int to) {
      double sum = 0;
      int n = 0;
      for (int k = from; k <= to; ++k) {
        const int px = x + dx * k, py = y + dy * k;
        if (px < 0 || py < 0 || px >= kW || py >= kH) continue;
        sum += Red(p.pixel(px, py));
        ++n;
      }
      return sum / n;
    };
    // (row or column, width, the band's offsets from..to)
    const struct {
      bool row;
      int at, width, from, to;
    } bands[] = {{true, 0, 1, 0, 0},    {true, 9, 2, 0, 1},   {true, 16, 3, -1, 1},
                 {true, 4, 10, -4, 5},  {false, 0, 1, 0, 0},  {false, 22, 2, 0, 1},
                 {false, 11, 3, -1, 1}, {false, 1, 10, -4, 5}};
    for (const auto& b : bands) {
      const std::string at = std::to_string(b.at);
      const Outcome r = Exec({"--native", b.row ? "--row" : "--column", at, "--width",
                              std::to_string(b.width), "p.bmp"});
      ASSERT_EQ(r.status, 0) << r.err;
      std::string want = b.row ? "column,intensity\n" : "row,intensity\n";
      for (int i = 0; i < (b.row ? kW : kH); ++i)
        want += std::to_string(i) + "," +
                Shortest(b.row ? mean(i, b.at, 0, 1, b.from, b.to)
                               : mean(b.at, i, 1, 0, b.from, b.to)) +
                "\n";
      EXPECT_EQ(r.out, want) << (b.row ? "row " : "column ") << at << " width " << b.width;
    }
    // From (0, 0) to (2, 1): length 2.24, 4 points, x 0, 2/3, 4/3, 2 and y 0, 1/3, 2/3, 1.
    const Outcome r = Exec({"--native", "--line", "0,0,2,1", "p.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "index,x,y,intensity\n0,0,0," + std::to_string(Red(p.pixel(0, 0))) + "\n1," +
                         Shortest(2.0 / 3) + "," + Shortest(1.0 / 3) + "," +
                         std::to_string(Red(p.pixel(1, 0))) + "\n2," + Shortest(2 * (2.0 / 3)) +
                         "," + Shortest(2 * (1.0 / 3)) + "," + std::to_string(Red(p.pixel(1, 1))) +
                         "\n3,2,1," + std::to_string(Red(p.pixel(2, 1))) + "\n");
  }
}

// A column is the segment down it, as profile_line takes it: on a picture one pixel high, the
// single point (X, 0), whose band runs down the column, so only the pixel itself is inside; and
// the diagonal's middle point, (0.5, 0.5), a tie, rounds up to (1, 1) across its whole band.
TEST_F(NativeCli, AColumnIsTheSegmentDownItAndTiesRoundUp) {
  WriteFile(
      *this / "low.bmp",
      Rgb24Bmp({{RGBColor(10, 0, 0), RGBColor(20, 0, 0), RGBColor(90, 0, 0), RGBColor(40, 0, 0)}}));
  for (const char* width : {"1", "3", "4"}) {
    EXPECT_EQ(Exec({"--native", "--column", "2", "--width", width, "low.bmp"}).out,
              "row,intensity\n0,90\n")
        << width;
    EXPECT_EQ(Exec({"--native", "--line", "2,0,2,0", "--width", width, "low.bmp"}).out,
              "index,x,y,intensity\n0,2,0,90\n");
  }
  WriteFile(*this / "square.bmp",
            Rgb24Bmp({{RGBColor(1, 0, 0), RGBColor(2, 0, 0), RGBColor(4, 0, 0)},
                      {RGBColor(8, 0, 0), RGBColor(16, 0, 0), RGBColor(32, 0, 0)},
                      {RGBColor(64, 0, 0), RGBColor(128, 0, 0), RGBColor(255, 0, 0)}}));
  // Point 1: (1, 0), (1, 1) and (0, 1): (2 + 16 + 8) / 3. Points 0 and 2: (0, 0) alone, and
  // (2, 0), (1, 1), (0, 2).
  EXPECT_EQ(Exec({"--native", "--line", "0,0,1,1", "--width", "3", "square.bmp"}).out,
            "index,x,y,intensity\n0,0,0,1\n1,0.5,0.5," + Shortest(26.0 / 3) + "\n2,1,1,28\n");
}

TEST_F(NativeCli, ChannelsOfAColourPicture) {
  const TPicture p = Pictures()[0];
  WriteFile(*this / "p.bmp", p.file);
  const std::pair<std::string, std::function<double(TColor)>> channels[] = {
      {"red", [](TColor c) { return double(c & 0xFF); }},
      {"green", [](TColor c) { return double((c >> 8) & 0xFF); }},
      {"blue", [](TColor c) { return double((c >> 16) & 0xFF); }},
      {"mean",
       [](TColor c) { return double((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF)) / 3; }},
  };
  for (const auto& [name, value] : channels) {
    const Outcome r = Exec({"--native", "--line", "5,3,5,3", "--channel", name, "p.bmp"});
    EXPECT_EQ(r.out, "index,x,y,intensity\n0,5,3," + Shortest(value(p.pixel(5, 3))) + "\n") << name;
  }
  // The default is red, as the window reads.
  EXPECT_EQ(Exec({"--native", "--line", "5,3,5,3", "p.bmp"}).out,
            "index,x,y,intensity\n0,5,3," + std::to_string(Red(p.pixel(5, 3))) + "\n");
}

// A series names each picture; one too small for the row asked fails with its size, and the
// others are still done.
TEST_F(NativeCli, ASeriesGoesOnPastAPictureTooSmall) {
  WriteFile(*this / "a.bmp", Rgb24Bmp({{RGBColor(1, 0, 0), RGBColor(2, 0, 0)},
                                       {RGBColor(3, 0, 0), RGBColor(4, 0, 0)},
                                       {RGBColor(5, 0, 0), RGBColor(6, 0, 0)}}));
  WriteFile(*this / "small.bmp", Rgb24Bmp({{RGBColor(9, 0, 0)}}));
  WriteFile(*this / "b,c.bmp",
            Rgb24Bmp({{RGBColor(7, 0, 0)}, {RGBColor(8, 0, 0)}, {RGBColor(10, 0, 0)}}));
  Outcome r = Exec({"--native", "--row", "2", "a.bmp", "small.bmp", "b,c.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rowprofile: small.bmp: row 2 is outside the picture's 1 x 1 pixels.\n");
  EXPECT_EQ(r.out, "file,column,intensity\na.bmp,0,5\na.bmp,1,6\n\"b,c.bmp\",0,10\n");
  r = Exec({"--native", "--line", "0,0,1,2", "--fit", "a.bmp", "small.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rowprofile: small.bmp: point (1, 2) is outside the picture's 1 x 1 pixels.\n");
  // One picture: the same message, naming the picture, and nothing on standard output.
  r = Exec({"--native", "--column", "2", "a.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rowprofile: a.bmp: column 2 is outside the picture's 2 x 3 pixels.\n");
  EXPECT_EQ(r.out, "");
}

// --fit is the form's fit of (position, intensity) over the positions --columns chooses, the
// same as `rowprofile fit` of those pairs.
TEST_F(NativeCli, FitsThePositionsChosen) {
  WriteFile(*this / "p.bmp", Pictures()[0].file);
  const auto pairs = [&](const std::vector<std::string>& where, int from, int to) {
    std::vector<std::string> args{"--native"};
    args.insert(args.end(), where.begin(), where.end());
    args.push_back("p.bmp");
    std::istringstream csv(Exec(args).out);
    std::string line, text;
    std::getline(csv, line);
    for (int i = 0; std::getline(csv, line); ++i) {
      const auto first = line.find(','), last = line.rfind(',');
      if (i >= from && i <= to) text += line.substr(0, first) + " " + line.substr(last + 1) + "\n";
    }
    WriteText(*this / "pairs.txt", text);
    return Exec({"fit", "pairs.txt"}).out;
  };
  const struct {
    std::vector<std::string> where;
    std::string columns;
    int from, to;
  } cases[] = {{{"--row", "3", "--width", "3"}, "", 0, 22},
               {{"--column", "7"}, "2:12", 2, 12},
               {{"--line", "1,1,20,15", "--width", "2"}, "5:24", 5, 24}};
  for (const auto& c : cases) {
    std::vector<std::string> args{"--native", "--fit"};
    args.insert(args.end(), c.where.begin(), c.where.end());
    if (!c.columns.empty()) args.insert(args.end(), {"--columns", c.columns});
    args.push_back("p.bmp");
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, pairs(c.where, c.from, c.to)) << c.where[0];
  }
  const Outcome r = Exec({"--native", "--fit", "--columns", "0:23", "--row", "0", "p.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "rowprofile: p.bmp: --columns: positions 0:23 are outside the profile's 23 positions.\n");
}

TEST_F(NativeCli, UsageErrors) {
  WriteFile(*this / "p.bmp", Pictures()[0].file);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--native", "p.bmp"}, "--native needs one of --row Y, --column X, --line X0,Y0,X1,Y1"},
      {{"--native", "--row", "1", "--probe", "p.bmp"}, "--probe cannot be given with --native"},
      {{"--native", "--row", "1", "--picture", "a.png", "p.bmp"},
       "--picture cannot be given with --native"},
      {{"--native", "--row", "1", "--graph", "a.png", "p.bmp"},
       "--graph cannot be given with --native"},
      {{"--column", "1", "p.bmp"}, "--column needs --native"},
      {{"--width", "2", "--row", "1", "p.bmp"}, "--width needs --native"},
      {{"--native", "--row", "1", "--column", "2", "p.bmp"}, "--column cannot be given with --row"},
      {{"--native", "--row", "-1", "p.bmp"}, "--row: -1 is not a row: a whole number, 0 or more"},
      {{"--native", "--line", "1,2,3", "p.bmp"},
       "--line: 1,2,3 is not a segment X0,Y0,X1,Y1 of whole numbers, 0 or more"},
      {{"--native", "--line", "1,2,3,4,5", "p.bmp"},
       "--line: 1,2,3,4,5 is not a segment X0,Y0,X1,Y1 of whole numbers, 0 or more"},
      {{"--native", "--row", "1", "--width", "0", "p.bmp"},
       "--width: 0 is not a width from 1 to 65535"},
      {{"--native", "--row", "1", "--channel", "alpha", "p.bmp"},
       "--channel: alpha is not one of red, green, blue, mean"},
      {{"--native", "--row", "1", "--fit", "--columns", "5:2", "p.bmp"},
       "--columns: 5:2 is not a range of positions A:B with 0 <= A <= B"},
      // Without --native, --row keeps its range.
      {{"--row", "1000", "p.bmp"}, "--row: 1000 is not a row from 0 to 248"},
  };
  for (const auto& [args, message] : cases) {
    const Outcome r = Exec(args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "rowprofile: " + message);
    EXPECT_EQ(r.out, "");
  }
}

// The plot: a valid document whose title says what was sampled, whose intensity axis spans the
// profile's values out to whole ticks, and whose profile lies where the axes' ticks put its values.
TEST_F(NativeCli, PlotsTheProfileOnItsOwnScale) {
  const TPicture p = Pictures()[0];
  WriteFile(*this / "p.bmp", p.file);
  const Outcome r = Exec({"--native", "--column", "4", "--width", "3", "--channel", "green",
                          "--plot", "c.svg", "p.bmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  const auto root = ParseXml(Slurp(*this / "c.svg"), error);
  ASSERT_TRUE(root) << error;
  const auto byClass = [&](const std::string& c) {
    return root->FindAll([&](const TXmlElement& e) { return e.Attribute("class") == c; });
  };
  ASSERT_EQ(byClass("title").size(), 1u);
  EXPECT_EQ(byClass("title")[0]->text, "Column 4 of p.bmp, width 3, green");
  EXPECT_EQ(byClass("x-label")[0]->text, "row");
  EXPECT_EQ(byClass("y-label")[0]->text, "intensity (8-bit samples)");
  std::vector<double> green;
  for (int row = 0; row < 17; ++row)
    green.push_back(((p.pixel(3, row) >> 8 & 0xFF) + (p.pixel(4, row) >> 8 & 0xFF) +
                     (p.pixel(5, row) >> 8 & 0xFF)) /
                    3.0);
  const auto [low, high] = std::minmax_element(green.begin(), green.end());
  // The intensity ticks: from a whole tick at or below the least value to one at or above the
  // largest, each label at its height.
  const auto yTicks =
      byClass("y-ticks")[0]->FindAll([](const TXmlElement& e) { return e.name == "text"; });
  ASSERT_GE(yTicks.size(), 2u);
  const double v0 = std::stod(yTicks.front()->text), v1 = std::stod(yTicks.back()->text);
  const double step = std::stod(yTicks[1]->text) - v0;
  // (This column is flat, at 12: the axis spans a unit either side of it.)
  EXPECT_LE(v0, *low);
  EXPECT_GE(v1, *high);
  EXPECT_LE(v1 - v0, *high - *low + 2 + 2 * step);
  const double y0 = std::stod(yTicks.front()->Attribute("y"));
  const double perUnit = (std::stod(yTicks.back()->Attribute("y")) - y0) / (v1 - v0);
  const auto xTicks =
      byClass("x-ticks")[0]->FindAll([](const TXmlElement& e) { return e.name == "text"; });
  const double x0 = std::stod(xTicks.front()->Attribute("x"));
  const double perRow =
      (std::stod(xTicks.back()->Attribute("x")) - x0) / std::stod(xTicks.back()->text);
  std::istringstream points(byClass("profile")[0]->Attribute("points"));
  int row = 0;
  for (std::string point; points >> point; ++row) {
    const double x = std::stod(point.substr(0, point.find(',')));
    const double y = std::stod(point.substr(point.find(',') + 1));
    EXPECT_NEAR(x, x0 + row * perRow, 0.01) << row;
    EXPECT_NEAR(y, y0 + (green[row] - v0) * perUnit, 0.01) << row;
  }
  EXPECT_EQ(row, 17);
  EXPECT_EQ(r.out,
            Exec({"--native", "--column", "4", "--width", "3", "--channel", "green", "p.bmp"}).out);

  // --plot-range: the samples' whole range, or limits given.
  for (const auto& [range, first, last] :
       {std::tuple{"full", "0", "250"}, {"-50:150", "\u221250", "150"}}) {
    SCOPED_TRACE(range);
    ASSERT_EQ(Exec({"--native", "--column", "4", "--plot", "r.svg", "--plot-range", range, "p.bmp"})
                  .status,
              0);
    const auto ranged = ParseXml(Slurp(*this / "r.svg"), error);
    ASSERT_TRUE(ranged) << error;
    const auto ticks =
        ranged->FindAll([](const TXmlElement& e) { return e.Attribute("class") == "y-ticks"; })[0]
            ->FindAll([](const TXmlElement& e) { return e.name == "text"; });
    EXPECT_EQ(ticks.front()->text, first);
    EXPECT_EQ(ticks.back()->text, last);
  }
}

// A header that declares billions of rows in a file of a few bytes: a plot of a whole column, which
// would hold every sample, is refused before anything is read.
TEST_F(NativeCli, AColumnOfBillionsOfRowsIsNotHeld) {
  BmpFields tall;
  tall.width = 3, tall.height = 2147483647, tall.pixels = Bytes(64, 0x80);
  WriteFile(*this / "tall.bmp", BuildBmp(tall));
  const Outcome plot = Exec({"--native", "--column", "1", "--plot", "t.svg", "tall.bmp"});
  EXPECT_EQ(plot.status, 1);
  EXPECT_EQ(plot.err,
            "rowprofile: tall.bmp: the profile has 2147483647 positions, more than the 4194304 a "
            "plot can show.\n");
  EXPECT_FALSE(std::filesystem::exists(*this / "t.svg"));
}

}  // namespace
}  // namespace rp::test
