// The files a run of one picture writes, each with the option that names it.
#pragma once

#include "cli/options/CommandLine.h"
#include "cli/output/OutputFiles.h"
#include "cli/system/Terminal.h"

namespace rp {

// The files a run of one picture writes, each with the option that names it (--plot - is
// standard output, not a file).
inline TOutput PictureOutput(const TProfileOptions& o) {
  return {"--picture", *o.picturePng, TOutputKind::Png};
}
inline TOutput GraphOutput(const TProfileOptions& o) {
  return {"--graph", *o.graphPng, TOutputKind::Png};
}
inline TOutput PlotOutput(const TProfileOptions& o) {
  return {"--plot", *o.plotSvg, TOutputKind::Svg};
}

// Before anything is read: an output that names a file of another kind (a shell's
// `--plot *.bmp` names a picture) ends the run with the file left as it is.
inline void CheckOutputKinds(const TProfileOptions& o) {
  if (o.picturePng) CheckOutputKind(PictureOutput(o));
  if (o.graphPng) CheckOutputKind(GraphOutput(o));
  if (o.plotSvg && !PlotsToStandardOutput(o)) CheckOutputKind(PlotOutput(o));
}

// Adds the plot to the files, or for --plot - returns it, to go to standard output in place of
// what the run prints.
inline std::string AddPlot(const TProfileOptions& o, TOutputFiles& files, std::string svg) {
  if (PlotsToStandardOutput(o)) return svg;
  files.Add(PlotOutput(o), svg);
  return {};
}

// Every file is complete before any takes its name; a failure, up to the last byte of standard
// output, leaves none of them behind.
inline void WriteAllOrNothing(TOutputFiles& files, std::string_view text) {
  files.Commit();
  WriteStandardOutput(text);
  files.Keep();
}

}  // namespace rp
