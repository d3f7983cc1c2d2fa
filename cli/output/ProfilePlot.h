// The profile as a line chart in SVG, for a person to read: axes with ticks and labels, the row
// and the picture in the title, the probe marked with its value, and the fitted parabola.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "profile/NativeProfile.h"
#include "profile/ProfileFit.h"
#include "profile/RowCapture.h"

namespace rp {

struct TPlotContent {
  std::string pictureName;  // as given on the command line; any bytes
  int row = kProfileRow;
  TRowProfile profile;
  std::optional<TParabola> fit;
};

// The SVG document, UTF-8.
std::string PlotProfileSvg(const TPlotContent& content);

// A native profile: the position along the horizontal axis, the intensity axis from 0 to the
// picture's largest sample value, what was sampled in the title.
struct TNativePlotContent {
  std::string pictureName;
  TNativeWhere where;
  int channels = 3;
  std::uint32_t maxValue = 255;
  std::vector<TNativeSample> samples;
  std::optional<TParabola> fit;
};

std::string PlotNativeSvg(const TNativePlotContent& content);

}  // namespace rp
