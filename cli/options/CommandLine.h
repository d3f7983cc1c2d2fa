// rowprofile's command line: what a run is asked to do, read once against the option table
// (OptionTable.h) into typed values, and the help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graphics/Exceptions.h"
#include "profile/NativeProfile.h"
#include "profile/Surfaces.h"

namespace rp {

// A command line that does not ask for a run; exit status 2.
class EUsageError : public Exception {
  using Exception::Exception;
};

struct TProfileOptions {
  std::vector<std::string> pictures;  // in the order given
  int row = kProfileRow;
  bool probe = false;
  bool fit = false;
  int firstColumn = 0, lastColumn = kSurfaceLastColumn;  // of the fit, both included
  std::optional<std::string> picturePng, graphPng, plotSvg;
  // A series: the pictures named in a list ("-": standard input) after those above, each ending
  // with a line break or with --null a NUL; pictures decoded at once (0: one per processor); CSV
  // without its header line.
  std::optional<std::string> filesFrom;
  bool nullSeparated = false;
  unsigned jobs = 0;
  bool noHeader = false;
  // --native: the picture's own samples, where `where` says; --fit over the positions first to
  // last (both included; last -1: to the profile's end).
  bool native = false;
  TNativeWhere where;
  std::int64_t firstPosition = 0, lastPosition = -1;
  // --plot-range of a native plot: the samples' whole range, or limits LO:HI; neither: the
  // profile's own values, out to whole ticks.
  bool plotFullRange = false;
  std::optional<std::pair<double, double>> plotLimits;
  // --stripes: the profile's maxima, minima and edges in place of its values, with the least
  // prominence given, or else the one the profile's noise sets.
  bool stripes = false;
  std::optional<double> prominence;

  bool Several() const { return pictures.size() > 1 || filesFrom.has_value(); }
};

// --plot -: the plot goes to standard output, in place of the CSV, the probe or the fit, so
// that standard output carries one document that can be read.
inline bool PlotsToStandardOutput(const TProfileOptions& o) {
  return o.plotSvg && *o.plotSvg == "-";
}

struct TCommandLine {
  enum class TAction { Profile, Fit, Help, Version };
  TAction action = TAction::Profile;
  TProfileOptions profile;
  std::optional<std::string> fitFile;  // of `rowprofile fit`; none or "-": standard input
};

// Reads the arguments after the program's name. Throws EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// What --help prints: every option, with what it does.
std::string HelpText();

// The lines that follow a usage error's message, each beginning with the program's name.
extern const char* const kUsageLines;

}  // namespace rp
