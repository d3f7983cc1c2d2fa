/*
 * Turns a series of pictures into one CSV table. RunSeries makes the options into a pipeline
 * description and a work callback; the pipeline runs SeriesRows for each picture, which either
 * samples the picture at its own size or captures a row of it drawn on the fixed-size surface,
 * then hands finished text to that picture's lines. Callbacks on several threads share the
 * options, which they only read, and one atomic tally of stripe fallbacks.
 */
#include <algorithm>
#include <cstdint>
#include <optional>

#include "NativeRun.h"
#include "Runs.h"
#include "SeriesPipeline.h"
#include "StripesRun.h"
#include "cli/input/NameList.h"
#include "cli/output/Csv.h"
#include "cli/output/StripesCsv.h"
#include "cli/system/Signals.h"
#include "graphics/RowsCanvas.h"
#include "pictures/LoadPicture.h"
#include "profile/RowCapture.h"

namespace rp {

std::string SeriesHeading(const TProfileOptions& o) {
  if (o.stripes) return StripesCsvHeading(true);
  if (o.native)
    return o.fit ? "file,A0,A1,A2\n" : "file," + std::string(PositionHeading(o.where)) + "\n";
  return o.probe ? "file,intensity\n" : o.fit ? "file,A0,A1,A2\n" : "file,column,intensity\n";
}

void SeriesRows(const TProfileOptions& o, const std::string& picture, TPictureLines& lines,
                TStripeFallbacks* fallbacks) {
  // Every row starts with this prefix, to match the "file," that opens the headings: a.png with a
  // probe of 200 gives "a.png,200".
  const std::string name = CsvField(picture) + ",";
  std::string out;
  const auto appendStripes = [&](std::span<const double> values) {
    const TStripes stripes = ProfileStripes(o, values);
    if (fallbacks) fallbacks->Add(stripes);
    AppendStripesCsv(out, name, stripes.Features);
    lines.Append(out);
  };
  if (o.native) {
    const auto source = OpenPicture(picture);
    // What decoding it takes, about: a library's two rows and ours, as wide as the picture. Very
    // wide pictures then take their turns rather than all decoding at once.
    const TSampleFormat& f = source->Format();
    // The width is widened to 64 bits before multiplying: 10000 pixels of 3 channels come to
    // 120000 bytes, or 180000 when samples exceed 255.
    const std::uint64_t decoding = static_cast<std::uint64_t>(f.width) *
                                   static_cast<std::uint64_t>(f.channels) *
                                   (f.maxValue > 255 ? 6 : 4);
    // Capped before narrowing, so that where size_t has 32 bits a huge figure does not wrap to a
    // small one.
    lines.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(decoding, SIZE_MAX)));
    if (o.fit) {
      lines.Append(name + Coefficients(*SampleWhole(o, *source).fit, ",") + "\n");
      return;
    }
    if (o.stripes) {
      appendStripes(SampleNativeValues(o, *source));
      return;
    }
    SampleNativeProfile(*source, o.where, [&](std::span<const TNativeSample> piece) {
      ThrowIfSignalled();  // a profile may run long: 2^31 points of a picture that large
      AppendNative(out, name, o.where, piece);
      lines.Append(out);
      // Emptied for the next piece, or the rows already handed over would be appended again.
      out.clear();
    });
    return;
  }
  const TBitmap bitmap = LoadPicture(picture);
  TRowsCanvas surface(kPictureWidth, kPictureHeight, CapturedRows(o.row));
  const TRowProfile p = CaptureRow(bitmap, o.row, surface);
  if (o.stripes) {
    appendStripes(SurfaceValues(p));
    return;
  }
  if (o.probe)
    out = name + std::to_string(p.probe) + "\n";
  else if (o.fit)
    out = name + Coefficients(FitProfile(p.intensity, o.firstColumn, o.lastColumn), ",") + "\n";
  else
    AppendProfile(out, name, p);
  lines.Append(out);
}

int RunSeries(const TProfileOptions& o) {
  std::optional<TNameList> list;
  if (o.filesFrom) list.emplace(*o.filesFrom, o.nullSeparated ? '\0' : '\n');
  TSeriesPipeline series;
  series.names = &o.pictures;
  series.list = list ? &*list : nullptr;
  series.jobs = o.jobs != 0 ? o.jobs : ProcessorsAvailable();
  if (!o.noHeader) series.header = SeriesHeading(o);
  TStripeFallbacks fallbacks;
  const int status =
      RunSeriesPipeline(series, [&](const std::string& picture, TPictureLines& lines) {
        SeriesRows(o, picture, lines, &fallbacks);
      });
  // Counted only once the pipeline has returned, so the total covers the whole series; an
  // exception from the pipeline skips the report.
  fallbacks.Report();
  return status;
}

}  // namespace rp
