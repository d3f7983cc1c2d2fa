// The runs of rowprofile: one picture with its outputs, a series of pictures as CSV, and the fit
// of x y pairs. Each returns the exit status; an error that ends the run is thrown.
#pragma once

#include <optional>
#include <string>

#include "cli/options/CommandLine.h"
#include "cli/runs/PictureLines.h"
#include "cli/runs/StripesRun.h"

namespace rp {

// One picture: today's outputs on standard output and the files asked for, all or nothing.
int RunOnePicture(const TProfileOptions& o);

// Several pictures as CSV that names each: those on the command line, then those of the list
// --files-from names, each decoded by one of --jobs workers and printed in that order. A picture
// that fails is reported with its name on standard error in its place, and the others are still
// done. 1 if any failed.
int RunSeries(const TProfileOptions& o);

// One picture of a series: its CSV lines, each beginning with the picture's name, as the series
// prints them (without the heading). With --stripes, the picture's features and those that fell
// back are added to `fallbacks`. Throws what makes the picture fail. Safe to call on several
// threads at once.
void SeriesRows(const TProfileOptions& o, const std::string& picture, TPictureLines& lines,
                TStripeFallbacks* fallbacks = nullptr);

// The heading of a series' CSV.
std::string SeriesHeading(const TProfileOptions& o);

// `rowprofile fit`: the pairs of `file`, or of standard input when there is none.
int RunFit(const std::optional<std::string>& file);

}  // namespace rp
