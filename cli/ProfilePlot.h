// The profile as a line chart in SVG, for a person to read: axes with ticks and labels, the row
// and the picture in the title, the probe marked with its value, and the fitted parabola.
#pragma once

#include <optional>
#include <string>

#include "ProfileFit.h"
#include "RowCapture.h"

namespace rp {

struct TPlotContent {
  std::string pictureName;  // as given on the command line; any bytes
  int row = kProfileRow;
  TRowProfile profile;
  std::optional<TParabola> fit;
};

// The SVG document, UTF-8.
std::string PlotProfileSvg(const TPlotContent& content);

}  // namespace rp
