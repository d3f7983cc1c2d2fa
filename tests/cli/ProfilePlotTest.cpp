// The plot read back: a valid SVG document whose scales, profile, probe and parabola agree.
#include <gtest/gtest.h>

#include <regex>

#include "PlotCheck.h"
#include "ProfilePlot.h"
#include "XmlTree.h"

namespace rp::test {
namespace {

TRowProfile Profile(double (*f)(int), const std::string& probe) {
  TRowProfile p;
  for (int x = 0; x < kProfileLength; ++x) p.intensity[x] = f(x);
  p.probe = probe;
  return p;
}

TExpectedPlot Expected(const std::string& title, const TRowProfile& p,
                       const std::optional<TParabola>& fit) {
  TExpectedPlot e{title, {p.intensity.begin(), p.intensity.end()}, std::stoi(p.probe), {}};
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
      {"a fit over one column", Profile([](int x) { return x % 7 * 30.0; }, "120"), 9,
       TParabola{0, 0, 0, 100, 100}},
      {"a fit far out of range", Profile([](int) { return 1.0; }, "1"), 9,
       TParabola{1e300, -1e300, 1e300, 0, 360}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string svg = PlotProfileSvg({"p.bmp", c.row, c.profile, c.fit});
    ExpectPlot(svg, Expected("Row " + std::to_string(c.row) + " of p.bmp", c.profile, c.fit));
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
    ExpectPlot(PlotProfileSvg({name, 150, p, {}}), Expected("Row 150 of " + shown, p, {}));
  }
}

}  // namespace
}  // namespace rp::test
