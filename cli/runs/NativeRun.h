// A profile of a picture's own samples (--native): sampled once, in order, and printed as it
// comes, or kept whole for the fit and the plot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "cli/options/CommandLine.h"
#include "graphics/SampleSource.h"
#include "profile/NativeProfile.h"
#include "profile/ProfileFit.h"

namespace rp {

// A native profile of one picture, kept whole: for the fit and the plot.
struct TNativeResult {
  std::vector<TNativeSample> samples;
  std::uint32_t maxValue = 255;
  int channels = 3;
  std::optional<TParabola> fit;
};

// Samples the profile of `source` whole; with --fit and no plot only the fitted positions are
// kept, and the fit sums them as they come.
TNativeResult SampleWhole(const TProfileOptions& o, const TSampleSource& source);

// One picture with --native: the CSV streamed as it is sampled, or the fit, and the plot.
int RunNativePicture(const TProfileOptions& o);

}  // namespace rp
