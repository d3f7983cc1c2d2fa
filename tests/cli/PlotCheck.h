// Reads a profile plot back as a person would: the tick labels give the scales, and the profile,
// the probe mark and the fitted parabola must lie where those scales put their values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rp::test {

struct TExpectedPlot {
  std::string title;            // as the document's text holds it
  std::vector<double> profile;  // 378 intensities
  int probe = 0;                // the probe's value
  struct TFit {
    double a0, a1, a2;
    int first, last;  // fewer than 3 columns: singular, and no parabola is drawn
  };
  std::optional<TFit> fit;
  int row = 150;  // the probe (112, 160) is drawn on the chart of row 160 only
  // The title on the chart, where it is not the whole title (a long name, shortened).
  std::optional<std::string> chartTitle;
};

// Adds a test failure for every way the SVG document differs from what it should show.
void ExpectPlot(const std::string& svg, const TExpectedPlot& expected);

}  // namespace rp::test
