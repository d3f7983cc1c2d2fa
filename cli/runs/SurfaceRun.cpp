#include <optional>
#include <string>

#include "NativeRun.h"
#include "Outputs.h"
#include "PictureFault.h"
#include "Runs.h"
#include "StripesRun.h"
#include "cli/output/Csv.h"
#include "cli/output/OutputFiles.h"
#include "cli/output/PngFile.h"
#include "cli/output/ProfilePlot.h"
#include "cli/output/StripesCsv.h"
#include "cli/system/Terminal.h"
#include "graphics/MemoryCanvas.h"
#include "graphics/RowsCanvas.h"
#include "pictures/LoadPicture.h"
#include "profile/ProfileFit.h"
#include "profile/ProfileGraph.h"
#include "profile/RowCapture.h"

namespace rp {

int RunOnePicture(const TProfileOptions& o) {
  CheckOutputKinds(o);
  if (o.native) return RunNativePicture(o);
  const std::string& picture = o.pictures.front();
  // Only --picture shows the whole surface; otherwise the rows that are read back are all that
  // is decoded, as in a series.
  std::optional<TMemoryCanvas> wholeSurface;
  std::optional<TRowsCanvas> rowsSurface;
  TCanvas& pictureSurface =
      o.picturePng ? static_cast<TCanvas&>(wholeSurface.emplace(kPictureWidth, kPictureHeight))
                   : rowsSurface.emplace(kPictureWidth, kPictureHeight, CapturedRows(o.row));
  const TRowProfile p = ReadingPicture(
      picture, [&] { return CaptureRow(LoadPicture(picture), o.row, pictureSurface); });
  std::optional<TParabola> fit;
  if (o.fit) fit = FitProfile(p.intensity, o.firstColumn, o.lastColumn);
  std::optional<TStripes> stripes;
  if (o.stripes) stripes = ProfileStripes(o, SurfaceValues(p));

  // Every file is complete before any takes its name; a failure, up to the last byte of
  // standard output, leaves none of them behind.
  TOutputFiles files;
  if (o.picturePng) files.Add(PictureOutput(o), EncodePng(*wholeSurface));
  if (o.graphPng) {
    // The window's graph, of the row the capture read.
    TMemoryCanvas graphSurface(kGraphWidth, kGraphHeight);
    DrawProfileGraph(graphSurface, kFormWidth, kFormHeight, p.intensity);
    files.Add(GraphOutput(o), EncodePng(graphSurface));
  }
  std::string text;
  if (o.plotSvg) text = AddPlot(o, files, PlotProfileSvg({picture, o.row, p, fit, stripes}));

  if (PlotsToStandardOutput(o)) {
  } else if (o.probe) {
    text = std::to_string(p.probe) + "\n";
  } else if (fit) {
    text = Coefficients(*fit, " ") + "\n";
  } else if (stripes) {
    if (!o.noHeader) text = StripesCsvHeading(false);
    AppendStripesCsv(text, "", stripes->Features);
  } else {
    text.reserve(16 * kProfileLength);
    if (!o.noHeader) text += "column,intensity\n";
    AppendProfile(text, "", p);
  }
  WriteAllOrNothing(files, text);
  if (stripes) ReportFallbacks(*stripes);
  return 0;
}

}  // namespace rp
