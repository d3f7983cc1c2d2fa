// The files a run of one picture writes, each with the option that names it.
#pragma once

#include "cli/options/CommandLine.h"
#include "cli/output/OutputFiles.h"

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

}  // namespace rp
