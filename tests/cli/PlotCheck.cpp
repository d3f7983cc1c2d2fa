/*
 * Checks an SVG chart against the values it should show, by reading the drawing back as data. The
 * text is parsed into a tree, and the tick labels give the mapping from columns and intensities to
 * drawing coordinates. The profile, the probe and the fitted parabola are then compared with
 * positions computed through that mapping, so no pixel layout is fixed here. The order matters:
 * the scales must be established before any curve or mark can be judged.
 */
#include "PlotCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "XmlTree.h"

namespace rp::test {
namespace {

// y = a + b x through the first and last of the pairs; every pair must lie on it.
struct TScale {
  // Both stay zero when there are too few pairs, so such a scale maps every value to 0.
  double a = 0, b = 0;
  double operator()(double v) const { return a + b * v; }
};

// The two end pairs set the line and the rest test it. For example, ticks 0 at 60 and 350 at 760
// give b = 2 and a = 60, so column 112 belongs at 284.
TScale ScaleFrom(const std::vector<std::pair<double, double>>& pairs, const char* what) {
  TScale s;
  if (pairs.size() < 2) {
    ADD_FAILURE() << "fewer than two " << what;
    return s;
  }
  const auto& [v0, p0] = pairs.front();
  const auto& [v1, p1] = pairs.back();
  s.b = (p1 - p0) / (v1 - v0);
  s.a = p0 - s.b * v0;
  for (const auto& [v, p] : pairs) EXPECT_NEAR(s(v), p, 0.01) << what << " " << v;
  return s;
}

// Splits the attribute at white space, then each piece at its comma. std::stod throws on a piece
// that does not start with a number.
std::vector<std::pair<double, double>> PointsOf(const TXmlElement& polyline) {
  std::vector<std::pair<double, double>> points;
  std::istringstream in(polyline.Attribute("points"));
  std::string pair;
  while (in >> pair) {
    const auto comma = pair.find(',');
    points.emplace_back(std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1)));
  }
  return points;
}

// Compares the whole attribute, so an element carrying a second class name beside this one does
// not match.
bool HasClass(const TXmlElement& e, const std::string& c) {
  return e.Attribute("class") == c;
}

}  // namespace

// A failed ASSERT returns from this function only; the calling test goes on unless it checks for a
// fatal failure itself.
void ExpectPlot(const std::string& svg, const TExpectedPlot& expected) {
  std::string error;
  const auto root = ParseXml(svg, error);
  // Fatal, because everything below dereferences the root.
  ASSERT_NE(root, nullptr) << "not well-formed XML: " << error;
  EXPECT_EQ(root->name, "svg");
  EXPECT_EQ(root->Attribute("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_NE(root->Attribute("viewBox"), "");

  const auto texts = root->FindAll([](const TXmlElement& e) { return e.name == "text"; });
  // Matches part of a text, not all of it. The pointers lead into the tree, so they are valid only
  // while root lives.
  const auto textWith = [&](const std::string& s) {
    std::vector<const TXmlElement*> found;
    for (const TXmlElement* t : texts)
      if (t->text.find(s) != std::string::npos) found.push_back(t);
    return found;
  };
  // The title, for viewers and on the chart; the axis labels.
  const auto titles = root->FindAll([](const TXmlElement& e) { return e.name == "title"; });
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0]->text, expected.title);
  // Found by class, whereas the search above goes by element name: the two titles are separate
  // elements and may differ in text.
  const auto chartTitles = root->FindAll([](const TXmlElement& e) { return HasClass(e, "title"); });
  ASSERT_EQ(chartTitles.size(), 1u);
  EXPECT_EQ(chartTitles[0]->text, expected.chartTitle.value_or(expected.title));
  EXPECT_FALSE(textWith("column").empty());
  EXPECT_FALSE(textWith("intensity").empty());

  // The scales, from the tick labels: columns every 50 from 0, intensities every 50 from 0.
  std::vector<std::pair<double, double>> xTicks, yTicks;
  // A label's text is the value and its x or y attribute the position, which together make one
  // pair for the scale.
  for (const TXmlElement* g : root->FindAll([](const TXmlElement& e) { return e.name == "g"; })) {
    for (const auto& t : g->children) {
      if (t->name != "text") continue;
      if (HasClass(*g, "x-ticks"))
        xTicks.emplace_back(std::stod(t->text), std::stod(t->Attribute("x")));
      if (HasClass(*g, "y-ticks"))
        yTicks.emplace_back(std::stod(t->text), std::stod(t->Attribute("y")));
    }
  }
  ASSERT_EQ(xTicks.size(), 8u);  // 0 to 350
  ASSERT_EQ(yTicks.size(), 6u);  // 0 to 250
  for (std::size_t i = 0; i < xTicks.size(); ++i) EXPECT_EQ(xTicks[i].first, 50.0 * i);
  for (std::size_t i = 0; i < yTicks.size(); ++i) EXPECT_EQ(yTicks[i].first, 50.0 * i);
  const TScale x = ScaleFrom(xTicks, "column ticks"), y = ScaleFrom(yTicks, "intensity ticks");
  EXPECT_GT(x.b, 0);
  EXPECT_LT(y.b, 0);  // intensity grows upwards
  // Axis lines and tick marks.
  const auto axes = root->FindAll([](const TXmlElement& e) { return HasClass(e, "axes"); });
  ASSERT_EQ(axes.size(), 1u);
  // Two axis lines and one mark per tick label: 2 + 8 + 6 = 16.
  EXPECT_EQ(axes[0]->children.size(), 2u + xTicks.size() + yTicks.size());

  // The profile, one vertex per column.
  const auto profiles = root->FindAll([](const TXmlElement& e) { return HasClass(e, "profile"); });
  ASSERT_EQ(profiles.size(), 1u);
  const auto points = PointsOf(*profiles[0]);
  ASSERT_EQ(points.size(), expected.profile.size());
  for (std::size_t c = 0; c < points.size(); ++c) {
    EXPECT_NEAR(points[c].first, x(c), 0.01) << "column " << c;
    EXPECT_NEAR(points[c].second, y(expected.profile[c]), 0.01) << "column " << c;
  }

  // The probe: on row 160, a mark at (112, value) and its value written beside it; on another
  // row, nothing of it, since it is not part of that profile.
  const auto probes = root->FindAll([](const TXmlElement& e) { return HasClass(e, "probe"); });
  const std::string probeText = "probe (112, 160): " + std::to_string(expected.probe);
  if (expected.row != 160) {
    EXPECT_TRUE(probes.empty()) << "a probe from row 160 on the chart of row " << expected.row;
    // Searched from the root, so a circle left outside a probe group is caught too.
    EXPECT_EQ(root->FindAll([](const TXmlElement& e) { return e.name == "circle"; }).size(), 0u);
    EXPECT_TRUE(textWith("probe").empty()) << "the probe of row 160 named on row " << expected.row;
  } else {
    ASSERT_EQ(probes.size(), 1u);
    const auto circles =
        probes[0]->FindAll([](const TXmlElement& e) { return e.name == "circle"; });
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_NEAR(std::stod(circles[0]->Attribute("cx")), x(112), 0.01);
    EXPECT_NEAR(std::stod(circles[0]->Attribute("cy")), y(expected.probe), 0.01);
    EXPECT_EQ(probes[0]->FindAll([&](const TXmlElement& e) { return e.text == probeText; }).size(),
              1u)
        << probeText;
  }

  // The parabola over the columns of the fit, where it lies inside the plot.
  const auto fits = root->FindAll([](const TXmlElement& e) { return HasClass(e, "fit"); });
  if (!expected.fit) {
    EXPECT_TRUE(fits.empty());
    return;
  }
  const auto& f = *expected.fit;
  const std::string over =
      "parabola fit over columns " + std::to_string(f.first) + " to " + std::to_string(f.last);
  const auto legend = textWith(over);
  ASSERT_EQ(legend.size(), 1u) << over;
  // The legend's swatches: the profile's, and the fit's where its curve is drawn.
  const auto swatches = root->FindAll([](const TXmlElement& e) { return HasClass(e, "legend"); });
  ASSERT_EQ(swatches.size(), 1u);
  const auto lines =
      swatches[0]->FindAll([](const TXmlElement& e) { return e.name == "line"; }).size();
  // Both ends are included, so columns 10 to 11 are two points, too few for three coefficients.
  // The legend entry is still required.
  if (f.last - f.first < 2) {
    EXPECT_TRUE(fits.empty()) << "a curve drawn for a singular fit";
    EXPECT_EQ(lines, 1u) << "a swatch for a curve that is not drawn";
    EXPECT_EQ(legend[0]->text, over + ": singular, fewer than 3 points; no parabola drawn");
    return;
  }
  EXPECT_EQ(lines, 2u);
  // One sign for minus: U+2212, never a hyphen.
  EXPECT_EQ(legend[0]->text.find('-'), std::string::npos) << legend[0]->text;
  ASSERT_EQ(fits.size(), 1u);
  const auto curve = PointsOf(*fits[0]);
  // One vertex per column, both ends counted: columns 100 to 124 make 25.
  ASSERT_EQ(curve.size(), static_cast<std::size_t>(f.last - f.first + 1));
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const double c = f.first + static_cast<double>(i);
    EXPECT_NEAR(curve[i].first, x(c), 0.01) << "column " << c;
    // The coefficients apply to the column number itself, not to an offset from the first column
    // of the fit.
    const double v = f.a0 + f.a1 * c + f.a2 * c * c;
    // Outside this range only the horizontal position is checked: a value of 300 leaves the
    // vertex's height untested.
    if (v >= -10 && v <= 265) {
      EXPECT_NEAR(curve[i].second, y(v), 0.01) << "column " << c;
    }
  }
}

}  // namespace rp::test
