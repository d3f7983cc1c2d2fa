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
    int first, last;
  };
  std::optional<TFit> fit;
};

// Adds a test failure for every way the SVG document differs from what it should show.
void ExpectPlot(const std::string& svg, const TExpectedPlot& expected);

}  // namespace rp::test
