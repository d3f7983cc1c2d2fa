// --stripes: a profile's maxima, minima and edges in place of its values, in every mode. The
// features come from profile/Stripes; here they are only gathered, counted and printed.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

#include "cli/options/CommandLine.h"
#include "graphics/SampleSource.h"
#include "profile/RowCapture.h"
#include "profile/Stripes.h"

namespace rp {

// The stripes of a profile's values, with --prominence or the profile's own noise threshold.
TStripes ProfileStripes(const TProfileOptions& o, std::span<const double> values);

// The values of a surface row, one a column.
std::vector<double> SurfaceValues(const TRowProfile& p);

// The values of a native profile, one a position, sampled whole: finding stripes needs them all.
// Throws when the profile is longer than a run can keep.
std::vector<double> SampleNativeValues(const TProfileOptions& o, const TSampleSource& source);

// How many features of a run fell back from the shape fit, out of how many, added up over the
// pictures of a series on whichever threads find them.
struct TStripeFallbacks {
  std::atomic<std::size_t> fellBack{0}, features{0};

  void Add(const TStripes& s) {
    fellBack += s.FellBack;
    features += s.Features.size();
  }
  // One line on standard error when any feature fell back; nothing otherwise.
  void Report() const;
};

// Reports the features of one profile that fell back, as above.
void ReportFallbacks(const TStripes& s);

}  // namespace rp
