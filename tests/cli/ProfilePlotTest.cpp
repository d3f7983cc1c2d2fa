// The plot read back: a valid SVG document whose scales, profile, probe and parabola agree.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <map>

#include "PlotCheck.h"
#include "XmlTree.h"
#include "cli/output/ProfilePlot.h"

namespace rp::test {
namespace {

TRowProfile Profile(double (*f)(int), const std::string& probe) {
  TRowProfile p;
  for (int x = 0; x < kProfileLength; ++x) p.intensity[x] = f(x);
  p.probe = std::stoi(probe);
  return p;
}

TExpectedPlot Expected(const std::string& title, const TRowProfile& p,
                       const std::optional<TParabola>& fit, int row) {
  TExpectedPlot e{title, {p.intensity.begin(), p.intensity.end()}, p.probe, {}, row, {}};
  if (fit)
    e.fit = TExpectedPlot::TFit{fit->A0, fit->A1, fit->A2, fit->firstColumn, fit->lastColumn};
  return e;
}

TEST(ProfilePlot, ShowsTheProfileTheProbeAndTheFit) {
  const struct {
    const char* what;
    TRowProfile profile;
    int row;
    std::optional<TParabola> fit;
  } cases[] = {
      {"flat at 0, probe at the bottom", Profile([](int) { return 0.0; }, "0"), 0, {}},
      {"flat at 255, probe at the top", Profile([](int) { return 255.0; }, "255"), 248, {}},
      {"stripes", Profile([](int x) { return x / 40 % 2 ? 200.0 : 30.0; }, "91"), 150,
       TParabola{62.25, 0.577, -0.00106, 0, 360}},
      {"a fit that leaves the plot", Profile([](int x) { return x % 256 * 1.0; }, "17"), 7,
       TParabola{-500, 12, -0.05, 20, 377}},
      {"a fit over one column: singular", Profile([](int x) { return x % 7 * 30.0; }, "120"), 9,
       TParabola{0, 0, 0, 100, 100}},
      {"a fit over two columns: singular", Profile([](int x) { return x % 7 * 30.0; }, "120"), 160,
       TParabola{0, 0, 0, 376, 377}},
      {"a fit over three columns", Profile([](int x) { return x % 7 * 30.0; }, "120"), 160,
       TParabola{0, 0, 0, 375, 377}},
      {"a fit far out of range", Profile([](int) { return 1.0; }, "1"), 9,
       TParabola{1e300, -1e300, 1e300, 0, 360}},
      {"minus signs, the exponent's too", Profile([](int) { return 1.0; }, "1"), 160,
       TParabola{-1e-5, -2.5, -1e-300, 0, 360}},
      {"the probe's own row", Profile([](int x) { return x * 0.5; }, "56"), 160, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = PlotProfileSvg({"p.bmp", c.row, c.profile, c.fit});
    ExpectPlot(svg,
               Expected("Row " + std::to_string(c.row) + " of p.bmp", c.profile, c.fit, c.row));
    EXPECT_FALSE(std::regex_search(svg, std::regex("[^a-z](inf|nan)[^a-z]")))
        << "a number that is not";
  }
}

TEST(ProfilePlot, AnyFileNameMakesAValidDocument) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> names[] = {
      {"a<b>&\"c'.bmp", "a<b>&\"c'.bmp"},
      {"gr\xC3\xBC\xC3\x9F.bmp", "gr\xC3\xBC\xC3\x9F.bmp"},  // valid UTF-8 stays
      {"\xFF\xFE.bmp", replacement + replacement + ".bmp"},  // not UTF-8
      {"a\x01"
       "b\x1F.bmp",
       "a" + replacement + "b" + replacement + ".bmp"},                        // not allowed in XML
      {"\xC0\xAF.bmp", replacement + replacement + ".bmp"},                    // an overlong form
      {"\xED\xA0\x80.bmp", replacement + replacement + replacement + ".bmp"},  // a surrogate
      {"cut\xE2\x82", "cut" + replacement + replacement},  // cut short at the end
      {"\xF0\x9F\x93\x88.bmp", "\xF0\x9F\x93\x88.bmp"},    // four bytes
  };
  const TRowProfile p = Profile([](int) { return 5.0; }, "5");
  for (const auto& [name, shown] : names) {
    SCOPED_TRACE(name);
    ExpectPlot(PlotProfileSvg({name, 150, p, {}}), Expected("Row 150 of " + shown, p, {}, 150));
  }
}

// The advance widths of a TrueType font, read from its 'cmap' (format 4) and 'hmtx' tables, to
// measure text as a renderer lays it out.
class TFontMetrics {
 public:
  explicit TFontMetrics(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    data_.assign(std::istreambuf_iterator<char>(in), {});
    if (data_.size() < 12) return;
    for (std::size_t i = 0, n = U16(4); i < n; ++i) {
      const std::size_t at = 12 + 16 * i;
      tables_[std::string(data_.begin() + at, data_.begin() + at + 4)] = U32(at + 8);
    }
    unitsPerEm_ = U16(tables_.at("head") + 18);
    longMetrics_ = U16(tables_.at("hhea") + 34);
    const std::size_t cmap = tables_.at("cmap");
    for (std::size_t i = 0, n = U16(cmap + 2); i < n; ++i)
      if (U16(cmap + 4 + 8 * i) == 3 && U16(cmap + 6 + 8 * i) == 1)
        unicode_ = cmap + U32(cmap + 8 + 8 * i);
  }
  bool Loaded() const { return unicode_ != 0 && U16(unicode_) == 4; }

  // The width of UTF-8 text at `size` pixels.
  double Width(const std::string& text, double size) const {
    double units = 0;
    for (std::size_t i = 0; i < text.size();) {
      const auto c = static_cast<unsigned char>(text[i]);
      const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      char32_t cp = n == 1 ? c : c & (0x7F >> n);
      for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      units += Advance(Glyph(cp));
      i += n;
    }
    return units * size / unitsPerEm_;
  }

 private:
  std::size_t U16(std::size_t at) const {
    return static_cast<unsigned char>(data_.at(at)) << 8 |
           static_cast<unsigned char>(data_.at(at + 1));
  }
  std::size_t U32(std::size_t at) const { return U16(at) << 16 | U16(at + 2); }
  std::size_t Glyph(char32_t cp) const {
    const std::size_t segments = U16(unicode_ + 6) / 2, ends = unicode_ + 14;
    const std::size_t starts = ends + 2 * segments + 2, deltas = starts + 2 * segments;
    const std::size_t offsets = deltas + 2 * segments;
    for (std::size_t s = 0; s < segments; ++s) {
      if (cp > U16(ends + 2 * s) || cp < U16(starts + 2 * s)) continue;
      const std::size_t offset = U16(offsets + 2 * s), delta = U16(deltas + 2 * s);
      if (offset == 0) return (cp + delta) & 0xFFFF;
      const std::size_t g = U16(offsets + 2 * s + offset + 2 * (cp - U16(starts + 2 * s)));
      return g == 0 ? 0 : (g + delta) & 0xFFFF;
    }
    return 0;
  }
  std::size_t Advance(std::size_t glyph) const {
    return U16(tables_.at("hmtx") + 4 * std::min(glyph, longMetrics_ - 1));
  }

  std::string data_;
  std::map<std::string, std::size_t> tables_;
  std::size_t unitsPerEm_ = 2048, longMetrics_ = 1, unicode_ = 0;
};

// A native chart read back: its y ticks (value, height), its profile's drawn points, its
// texts by class.
struct TNativeChart {
  std::vector<std::pair<std::string, double>> yTicks, xTicks;  // label, position
  std::vector<std::pair<double, double>> points;
  std::string yLabel, xLabel, legend, title, drawn;
  double yLabelX = 0, plotLeft = 0;
  std::size_t markers = 0;
};

TNativeChart ReadNative(const std::string& svg) {
  std::string error;
  const auto root = ParseXml(svg, error);
  EXPECT_TRUE(root) << error;
  TNativeChart c;
  if (!root) return c;
  const auto byClass = [&](const std::string& k) {
    return root->FindAll([&](const TXmlElement& e) { return e.Attribute("class") == k; });
  };
  for (const auto& t : byClass("y-ticks")[0]->children)
    c.yTicks.emplace_back(t->text, std::stod(t->Attribute("y")));
  for (const auto& t : byClass("x-ticks")[0]->children)
    c.xTicks.emplace_back(t->text, std::stod(t->Attribute("x")));
  std::istringstream in(byClass("profile")[0]->Attribute("points"));
  for (std::string pair; in >> pair;)
    c.points.emplace_back(std::stod(pair.substr(0, pair.find(','))),
                          std::stod(pair.substr(pair.find(',') + 1)));
  c.drawn = byClass("profile")[0]->Attribute("data-drawn");
  c.yLabel = byClass("y-label")[0]->text;
  c.yLabelX = std::stod(byClass("y-label")[0]->Attribute("x"));
  c.xLabel = byClass("x-label")[0]->text;
  c.title = byClass("title")[0]->text;
  for (const auto* t :
       byClass("legend")[0]->FindAll([](const TXmlElement& e) { return e.name == "text"; }))
    c.legend += t->text + "|";
  c.plotLeft = std::stod(byClass("axes")[0]->children[1]->Attribute("x1"));
  c.markers = byClass("profile-point").size();
  return c;
}

std::vector<TNativeSample> Samples(std::size_t n, double (*f)(std::size_t)) {
  std::vector<TNativeSample> s;
  for (std::size_t i = 0; i < n; ++i)
    s.push_back({static_cast<std::int64_t>(i), static_cast<double>(i), 0, f(i)});
  return s;
}

// The intensity axis follows the data by default, out to whole ticks; --plot-range full gives
// the samples' whole range and given limits are kept; the tick labels and the axis's label never
// overlap, whatever the labels' length.
TEST(ProfilePlot, TheIntensityAxisSpansWhatWasAsked) {
  const auto varying = Samples(400, [](std::size_t i) { return 150.0 + (i * 7 % 36); });
  const auto wide16 = Samples(400, [](std::size_t i) { return 60000.0 + (i % 5) * 1000; });
  const auto flat = Samples(10, [](std::size_t) { return 7.0; });
  const struct {
    const char* what;
    std::vector<TNativeSample> samples;
    std::uint32_t maxValue;
    TPlotRange range;
    std::string first, last, label;
  } cases[] = {
      {"a column from 150 to 185", varying, 255, {}, "150", "190", "intensity (8-bit samples)"},
      {"the same, full range",
       varying,
       255,
       {TPlotRange::TKind::Full, 0, 0},
       "0",
       "250",
       "intensity (8-bit samples)"},
      {"the same, given limits",
       varying,
       255,
       {TPlotRange::TKind::Given, 100, 200},
       "100",
       "200",
       "intensity (8-bit samples)"},
      {"16-bit values near the top",
       wide16,
       65535,
       {},
       "60000",
       "64000",
       "intensity (16-bit samples)"},
      {"16-bit, full range",
       wide16,
       65535,
       {TPlotRange::TKind::Full, 0, 0},
       "0",
       "60000",
       "intensity (16-bit samples)"},
      {"flat: a unit either side", flat, 255, {}, "6.0", "8.0", "intensity (8-bit samples)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TNativeWhere column;
    column.kind = TProfileKind::Column;
    const TNativeChart chart =
        ReadNative(PlotNativeSvg({"p.png", column, 1, c.maxValue, c.samples, {}, c.range}));
    ASSERT_GE(chart.yTicks.size(), 2u);
    EXPECT_EQ(chart.yTicks.front().first, c.first);
    EXPECT_EQ(chart.yTicks.back().first, c.last);
    EXPECT_EQ(chart.yLabel, c.label);
    // Every drawn point lies where the ticks put its value.
    const double v0 = std::stod(chart.yTicks.front().first);
    const double v1 = std::stod(chart.yTicks.back().first);
    const double y0 = chart.yTicks.front().second, y1 = chart.yTicks.back().second;
    for (std::size_t i = 0; i < chart.points.size(); ++i)
      EXPECT_NEAR(chart.points[i].second, y0 + (c.samples[i].value - v0) * (y1 - y0) / (v1 - v0),
                  0.01);
    // The longest tick label ends 9 px left of the axis; the rotated axis label (13 px) clears it.
    std::size_t longest = 0;
    for (const auto& [label, y] : chart.yTicks) longest = std::max(longest, label.size());
    EXPECT_LT(chart.yLabelX + 8, chart.plotLeft - 9 - longest * 12.0 * 1303 / 2048)
        << chart.yLabelX;
  }
}

// What the legend and the title say: the band's width only where one was asked, the channel
// only of a colour picture; a segment's positions along the axis at their distance in pixels;
// one point drawn as a mark; more points than pixel columns drawn as each column's extremes.
TEST(ProfilePlot, NativeChartsSayOnlyWhatWasAsked) {
  TNativeWhere row;
  row.y0 = 3;
  TNativeWhere band = row;
  band.width = 5;
  const auto some = Samples(10, [](std::size_t i) { return i * 1.0; });
  {
    const TNativeChart c = ReadNative(PlotNativeSvg({"a/p.png", row, 1, 255, some, {}, {}}));
    EXPECT_EQ(c.title, "Row 3 of p.png");
    EXPECT_EQ(c.legend, "profile|");
    EXPECT_EQ(c.xLabel, "column");
  }
  {
    const TNativeChart c = ReadNative(PlotNativeSvg({"p.png", band, 3, 255, some, {}, {}}));
    EXPECT_EQ(c.title, "Row 3 of p.png, width 5, red");
    EXPECT_EQ(c.legend, "profile, mean of 5 lines|");
  }
  {
    // (0, 0) to (30, 40): 51 points, 1 px apart; the axis runs to 50 px.
    TNativeWhere segment;
    segment.kind = TProfileKind::Segment, segment.x1 = 30, segment.y1 = 40;
    std::vector<TNativeSample> s;
    for (int i = 0; i <= 50; ++i) s.push_back({i, i * 0.6, i * 0.8, 1.0 * i});
    const TNativeChart c =
        ReadNative(PlotNativeSvg({"p.png", segment, 1, 255, s, TParabola{1, 2, 0.5, 0, 50}, {}}));
    EXPECT_EQ(c.xLabel, "distance along the segment (pixels)");
    EXPECT_EQ(c.xTicks.back().first, "50");
    EXPECT_NEAR(c.points.back().first, c.xTicks.back().second, 0.01);
    EXPECT_NE(c.legend.find("parabola fit over points 0 to 50: y = 1 + 2 x + 0.5 x\u00B2"),
              std::string::npos)
        << c.legend;
  }
  {
    const TNativeChart c =
        ReadNative(PlotNativeSvg({"p.png", row, 1, 255, {{0, 0, 3, 42.0}}, {}, {}}));
    EXPECT_EQ(c.markers, 1u);
    EXPECT_EQ(c.points.size(), 1u);
  }
  {
    // 20,000 points on 672 pixel columns: each column's least and largest value.
    const auto noisy = Samples(20000, [](std::size_t i) { return (i * 7919 % 101) * 1.0; });
    const TNativeChart c = ReadNative(PlotNativeSvg({"p.png", row, 1, 255, noisy, {}, {}}));
    EXPECT_EQ(c.markers, 0u);
    EXPECT_FALSE(c.drawn.empty());
    ASSERT_EQ(c.points.size() % 2, 0u);
    EXPECT_LE(c.points.size(), 2u * 700);
    const double y0 = c.yTicks.front().second, y1 = c.yTicks.back().second;
    const double v0 = std::stod(c.yTicks.front().first), v1 = std::stod(c.yTicks.back().first);
    const auto value = [&](double y) { return v0 + (y - y0) * (v1 - v0) / (y1 - y0); };
    double lowest = 1e9, highest = -1e9;
    for (std::size_t k = 0; k < c.points.size(); k += 2) {
      EXPECT_EQ(c.points[k].first, c.points[k + 1].first);
      EXPECT_GE(value(c.points[k].second), value(c.points[k + 1].second) - 1e-6);
      highest = std::max(highest, value(c.points[k].second));
      lowest = std::min(lowest, value(c.points[k + 1].second));
    }
    EXPECT_NEAR(lowest, 0, 0.01);
    EXPECT_NEAR(highest, 100, 0.01);
  }
}

// A coefficient reads as a person writes it: four significant digits, and a power of ten in
// superscript where the number is very large or small.
TEST(ProfilePlot, TheFitsEquationReadsAsWritten) {
  const struct {
    TParabola fit;
    std::string equation;
  } cases[] = {
      {{62.25193767, 0.5773636694, -0.0010631484, 0, 360},
       "y = 62.25 + 0.5774 x \u2212 0.001063 x\u00B2"},
      {{1, -2.5, 1.261e-07, 0, 360}, "y = 1 \u2212 2.5 x + 1.261 \u00D7 10\u207B\u2077 x\u00B2"},
      {{-1e300, 123456, 0, 0, 360},
       "y = \u22121 \u00D7 10\u00B3\u2070\u2070 + 1.235 \u00D7 10\u2075 x + 0 x\u00B2"},
  };
  for (const auto& c : cases) {
    const std::string svg =
        PlotProfileSvg({"p.bmp", 150, Profile([](int) { return 1.0; }, "1"), c.fit});
    EXPECT_NE(svg.find(c.equation), std::string::npos) << c.equation;
  }
}

// The chart's title names the file without its folders, and a long name is shortened in the
// middle so that the title fits the chart, measured with the first font the chart names; the
// title that viewers show keeps the whole path.
TEST(ProfilePlot, TheTitleNamesTheFileAndFitsTheChart) {
  const TFontMetrics font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  if (!font.Loaded()) GTEST_SKIP() << "DejaVu Sans Bold (fonts-dejavu-core) is not installed";
  const std::string wide(60, 'W'), ellipsis = "\u2026";
  const struct {
    std::string name;
    std::string shown;  // the file's name as the chart shows it whole, or
    std::string kept;   // the end of a shortened name
  } cases[] = {
      {"/home/someone/pictures/2026/experiments/series-b/calibration/stripes-00001.bmp",
       "stripes-00001.bmp", ""},
      {"relative/dir/scan.bmp", "scan.bmp", ""},
      {"plain.bmp", "plain.bmp", ""},
      {"/data/" + std::string(300, 'd') + "/scan.bmp", "scan.bmp", ""},
      {"relative/" + wide + "/" + wide + ".bmp", "", ".bmp"},
      {wide + wide + ".bmp", "", ".bmp"},
      {"/m\xC3\xBC/gr\xC3\xBC\xC3\x9F" + std::string(60, 'e') + ".bmp", "", ".bmp"},
      {std::string(60, '\x01') + "x.bmp", "", "x.bmp"},  // shown as U+FFFD each
  };
  const TRowProfile p = Profile([](int) { return 5.0; }, "5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool native : {false, true}) {
      std::string error;
      const std::string svg =
          native ? PlotNativeSvg({c.name, TNativeWhere{}, 3, 255, {{0, 0, 0, 1.0}}, {}, {}})
                 : PlotProfileSvg({c.name, 150, p, {}});
      const auto root = ParseXml(svg, error);
      ASSERT_TRUE(root) << error;
      const auto titles =
          root->FindAll([](const TXmlElement& e) { return e.Attribute("class") == "title"; });
      ASSERT_EQ(titles.size(), 1u);
      const std::string& shown = titles[0]->text;
      const std::string head = native ? "Row 0 of " : "Row 150 of ";
      const std::string tail = native ? ", red" : "";
      if (!c.shown.empty()) {
        EXPECT_EQ(shown, head + c.shown + tail);
      } else {
        // Centred on the chart, 760 wide: nothing is cut off at either edge.
        EXPECT_LE(font.Width(shown, 16), 760 - 2 * 8) << shown;
        EXPECT_NE(shown.find(ellipsis), std::string::npos) << shown;
        EXPECT_EQ(shown.find('/'), std::string::npos) << shown;
        EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
        const std::string end = c.kept + tail;
        ASSERT_GE(shown.size(), end.size());
        EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
      }
      const auto whole = root->FindAll([](const TXmlElement& e) { return e.name == "title"; });
      ASSERT_EQ(whole.size(), 1u);
      if (c.name.find('\x01') == std::string::npos) {
        EXPECT_NE(whole[0]->text.find(c.name), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace rp::test
