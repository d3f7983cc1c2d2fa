// The profile as a line chart in SVG, for a person to read: axes with ticks and labels, the row
// and the picture in the title, the probe marked with its value, and the fitted parabola.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "profile/NativeProfile.h"
#include "profile/ProfileFit.h"
#include "profile/RowCapture.h"
#include "profile/Stripes.h"

namespace rp {

struct TPlotContent {
  std::string pictureName;  // as given on the command line; any bytes
  int row = kProfileRow;
  TRowProfile profile;
  std::optional<TParabola> fit;
  std::optional<TStripes> stripes;  // --stripes: each feature marked at its position
};

// The SVG document, UTF-8.
std::string PlotProfileSvg(const TPlotContent& content);

// The values a native plot's intensity axis spans: the data's range out to whole ticks (the
// default), the samples' whole range (0 to 255 or 65535), or given limits.
struct TPlotRange {
  enum class TKind { Data, Full, Given } kind = TKind::Data;
  double low = 0, high = 0;  // Given: low < high
};

// A native profile: the position along the horizontal axis (a segment's as its distance from
// the start, in pixels), the intensity axis as `range` says, what was sampled in the title.
struct TNativePlotContent {
  std::string pictureName;
  TNativeWhere where;
  int channels = 3;
  std::uint32_t maxValue = 255;
  std::vector<TNativeSample> samples;
  std::optional<TParabola> fit;
  TPlotRange range;
  std::optional<TStripes> stripes;  // --stripes: each feature marked at its position
};

std::string PlotNativeSvg(const TNativePlotContent& content);

}  // namespace rp
