#include "StripesRun.h"

#include <string>

#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"
#include "profile/NativeProfile.h"

namespace rp {
namespace {

// The most positions whose stripes a run finds: their values are kept whole, and a header that
// declares billions of rows must not take all the memory there is.
constexpr std::int64_t kMostStriped = std::int64_t{1} << 27;

}  // namespace

TStripes ProfileStripes(const TProfileOptions& o, std::span<const double> values) {
  return FindStripes(values, o.prominence);
}

std::vector<double> SurfaceValues(const TRowProfile& p) {
  // The columns on the surface only: those past it read 255 whatever the picture, and would
  // make an edge of their own at its border.
  return {p.intensity.begin(), p.intensity.begin() + kSurfaceLastColumn + 1};
}

std::vector<double> SampleNativeValues(const TProfileOptions& o, const TSampleSource& source) {
  const std::int64_t length = NativeProfileLength(o.where, source.Format());
  if (length > kMostStriped)
    throw Exception("the profile has " + std::to_string(length) + " positions, more than the " +
                    std::to_string(kMostStriped) + " whose stripes can be found");
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(length));
  SampleNativeProfile(source, o.where, [&](std::span<const TNativeSample> piece) {
    ThrowIfSignalled();
    for (const TNativeSample& s : piece) values.push_back(s.value);
  });
  return values;
}

void TStripeFallbacks::Report() const {
  if (fellBack == 0) return;
  ReportError(std::to_string(fellBack) + " of " + std::to_string(features) +
              " features kept the simple estimate: the shape fit failed or left the feature");
}

void ReportFallbacks(const TStripes& s) {
  TStripeFallbacks fallbacks;
  fallbacks.Add(s);
  fallbacks.Report();
}

}  // namespace rp
