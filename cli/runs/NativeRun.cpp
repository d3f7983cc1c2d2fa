#include "NativeRun.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Outputs.h"
#include "PictureFault.h"
#include "StripesRun.h"
#include "cli/output/Csv.h"
#include "cli/output/ProfilePlot.h"
#include "cli/output/StripesCsv.h"
#include "cli/system/Signals.h"
#include "cli/system/Terminal.h"
#include "pictures/LoadPicture.h"
#include "profile/QuadraticFit.h"

namespace rp {
namespace {

// The positions of a native profile that enter --fit: first to last, both included, checked
// against the profile's length.
std::pair<std::int64_t, std::int64_t> FitPositions(const TProfileOptions& o, std::int64_t length) {
  const std::int64_t last = o.lastPosition < 0 ? length - 1 : o.lastPosition;
  if (last >= length)
    throw EOutsidePicture("--columns: positions " + std::to_string(o.firstPosition) + ":" +
                          std::to_string(last) + " are outside the profile's " +
                          std::to_string(length) + " positions");
  return {o.firstPosition, last};
}

// The most positions a plot draws: an SVG of more would be too large to open, and keeping them
// all would let a header that declares billions of rows take all the memory there is.
constexpr std::int64_t kMostPlotted = std::int64_t{1} << 22;

// What --plot-range asks of the chart's intensity axis.
TPlotRange PlotRange(const TProfileOptions& o) {
  if (o.plotFullRange) return {TPlotRange::TKind::Full, 0, 0};
  if (o.plotLimits) return {TPlotRange::TKind::Given, o.plotLimits->first, o.plotLimits->second};
  return {};
}

}  // namespace

TNativeResult SampleWhole(const TProfileOptions& o, const TSampleSource& source) {
  const std::int64_t length = NativeProfileLength(o.where, source.Format());
  TNativeResult r;
  r.maxValue = source.Format().maxValue;
  // A palette of greys is a grey picture: no channel to name.
  r.channels = source.Format().greyColours ? 1 : source.Format().channels;
  std::pair<std::int64_t, std::int64_t> fitted{0, length - 1};
  if (o.fit) fitted = FitPositions(o, length);
  // The samples are kept only to be plotted or printed; the fit sums them as they come, in the
  // order QuadraticFit sums them, so that its result is the same to the bit.
  const bool keep = o.plotSvg.has_value() || !o.fit;
  if (o.plotSvg && length > kMostPlotted)
    throw Exception("the profile has " + std::to_string(length) + " positions, more than the " +
                    std::to_string(kMostPlotted) + " a plot can show");
  TQuadraticSums sums;
  std::vector<double> x, y;
  SampleNativeProfile(source, o.where, [&](std::span<const TNativeSample> piece) {
    ThrowIfSignalled();
    x.clear();
    y.clear();
    for (const TNativeSample& s : piece) {
      if (keep) r.samples.push_back(s);
      if (o.fit && s.index >= fitted.first && s.index <= fitted.second) {
        x.push_back(static_cast<double>(s.index));
        y.push_back(s.value);
      }
    }
    if (!x.empty()) sums.Add(x, y);
  });
  if (o.fit) {
    TParabola p;
    p.firstColumn = static_cast<int>(std::min<std::int64_t>(fitted.first, INT32_MAX));
    p.lastColumn = static_cast<int>(std::min<std::int64_t>(fitted.second, INT32_MAX));
    sums.Fit(p.A0, p.A1, p.A2);
    r.fit = p;
  }
  return r;
}

int RunNativePicture(const TProfileOptions& o) {
  const std::string& picture = o.pictures.front();
  const auto source = ReadingPicture(picture, [&] { return OpenPicture(picture); });
  if (o.stripes && !o.plotSvg) {
    const TStripes stripes =
        ReadingPicture(picture, [&] { return ProfileStripes(o, SampleNativeValues(o, *source)); });
    std::string text = o.noHeader ? "" : StripesCsvHeading(false);
    AppendStripesCsv(text, "", stripes.Features);
    WriteStandardOutput(text);
    ReportFallbacks(stripes);
    return 0;
  }
  if (!o.fit && !o.plotSvg) {
    // Printed in blocks as it is sampled: memory stays flat however long the profile. A position
    // outside the picture fails before anything is printed.
    constexpr std::size_t kBlock = 1 << 16;
    std::string text = o.noHeader ? "" : std::string(PositionHeading(o.where)) + "\n";
    ReadingPicture(picture, [&] {
      SampleNativeProfile(*source, o.where, [&](std::span<const TNativeSample> block) {
        AppendNative(text, "", o.where, block);
        if (text.size() >= kBlock) {
          WriteStandardOutput(text);
          text.clear();
        }
      });
    });
    WriteStandardOutput(text);
    return 0;
  }
  const TNativeResult r = ReadingPicture(picture, [&] { return SampleWhole(o, *source); });
  std::optional<TStripes> stripes;
  if (o.stripes) {
    std::vector<double> values(r.samples.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = r.samples[i].value;
    stripes = ProfileStripes(o, values);
  }
  TOutputFiles files;
  std::string text;
  if (o.plotSvg)
    text = AddPlot(o, files,
                   PlotNativeSvg({picture, o.where, r.channels, r.maxValue, r.samples, r.fit,
                                  PlotRange(o), stripes}));
  if (PlotsToStandardOutput(o)) {
  } else if (r.fit) {
    text = Coefficients(*r.fit, " ") + "\n";
  } else if (stripes) {
    if (!o.noHeader) text = StripesCsvHeading(false);
    AppendStripesCsv(text, "", stripes->Features);
  } else {
    if (!o.noHeader) text = std::string(PositionHeading(o.where)) + "\n";
    AppendNative(text, "", o.where, r.samples);
  }
  WriteAllOrNothing(files, text);
  if (stripes) ReportFallbacks(*stripes);
  return 0;
}

}  // namespace rp
