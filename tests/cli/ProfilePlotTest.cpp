// The plot read back: a valid SVG document whose scales, profile, probe and parabola agree.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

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

// A long name is shortened in the middle so that the title fits the chart, measured with the
// first font the chart names: the file's own name stays whole where it can, and the title that
// viewers show keeps the whole name.
TEST(ProfilePlot, ALongNameIsShortenedToFitTheTitle) {
  const TFontMetrics font("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
  if (!font.Loaded()) GTEST_SKIP() << "DejaVu Sans Bold (fonts-dejavu-core) is not installed";
  const std::string folder91 = "/home/someone/pictures/2026/experiments/series-b/calibration/";
  const std::string path91 = folder91 + "stripes-at-high-gain-00001.bmp";
  ASSERT_EQ(path91.size(), 91u);
  const std::string wide(60, 'W'), ellipsis = "\u2026";
  const struct {
    std::string name;
    std::string kept;  // the end of the name the chart shows whole
  } cases[] = {
      {path91, "/stripes-at-high-gain-00001.bmp"},
      {"/data/" + std::string(300, 'd') + "/scan.bmp", "/scan.bmp"},
      {"relative/" + wide + "/" + wide + ".bmp", ".bmp"},  // the base name itself is cut
      {wide + wide + ".bmp", ".bmp"},                      // no folder at all
      {"/m\xC3\xBC" + std::string(40, 'n') + "/gr\xC3\xBC\xC3\x9F" + std::string(60, 'e') + ".bmp",
       ".bmp"},
      {"/" + std::string(60, '\x01') + "/x.bmp", "/x.bmp"},  // shown as U+FFFD each
  };
  const TRowProfile p = Profile([](int) { return 5.0; }, "5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool native : {false, true}) {
      std::string error;
      const std::string svg =
          native ? PlotNativeSvg({c.name, TNativeWhere{}, 3, 255, {{0, 0, 0, 1.0}}, {}})
                 : PlotProfileSvg({c.name, 150, p, {}});
      const auto root = ParseXml(svg, error);
      ASSERT_TRUE(root) << error;
      const auto titles =
          root->FindAll([](const TXmlElement& e) { return e.Attribute("class") == "title"; });
      ASSERT_EQ(titles.size(), 1u);
      const std::string& shown = titles[0]->text;
      // Centred on the chart, 760 wide: nothing is cut off at either edge.
      EXPECT_LE(font.Width(shown, 16), 760 - 2 * 8) << shown;
      EXPECT_NE(shown.find(ellipsis), std::string::npos) << shown;
      const std::string head = native ? "Row 0 of " : "Row 150 of ";
      const std::string end = c.kept + (native ? ", width 1, red" : "");
      EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
      ASSERT_GE(shown.size(), end.size());
      EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
      const auto whole = root->FindAll([](const TXmlElement& e) { return e.name == "title"; });
      ASSERT_EQ(whole.size(), 1u);
      if (c.name.find('\x01') == std::string::npos) {
        EXPECT_NE(whole[0]->text.find(c.name), std::string::npos);
      }
    }
  }
  // A name that fits is shown whole.
  ExpectPlot(PlotProfileSvg({"/home/a/b.bmp", 150, p, {}}),
             Expected("Row 150 of /home/a/b.bmp", p, {}, 150));
}

}  // namespace
}  // namespace rp::test
