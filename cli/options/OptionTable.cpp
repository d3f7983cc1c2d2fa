/*
 * Declares the command-line options as data and turns each value's text into a typed field of the
 * command line. A reader takes the text and the TCommandLine, stores the result under c.profile
 * and returns nothing, or returns the message that says what is wrong. Some readers look at
 * o.native to choose a grammar, so the flags have to be set before the values are read. The
 * entries are built in groups, joined in the order --help lists them, and kept in a static table
 * that callers share by reference.
 */
#include "OptionTable.h"

#include <tuple>

#include "Values.h"

namespace rp {
namespace {

// Both the check in ReadJobs and the help of --jobs take the limit from here, so the two cannot
// disagree.
constexpr int kMostJobs = 1024;

// Both ends are included: Range(1, 1024) gives "1 to 1024". Fault messages and help texts share
// this wording.
std::string Range(int low, int high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

// A value read into a field as it is: a file's name.
TReadValue Text(std::optional<std::string> TProfileOptions::*field) {
  // The lambda holds the pointer to member by value, so it outlives this call and can stay in the
  // table. An empty value still fills the optional, which keeps "given but empty" apart from "not
  // given".
  return [field](std::string_view v, TCommandLine& c) -> std::optional<std::string> {
    c.profile.*field = std::string(v);
    return std::nullopt;
  };
}

// The text is ignored, and the field is only ever set to true: a flag that is not given keeps the
// default of TProfileOptions.
TReadValue Flag(bool TProfileOptions::*field) {
  return [field](std::string_view, TCommandLine& c) -> std::optional<std::string> {
    c.profile.*field = true;
    return std::nullopt;
  };
}

// One option with two meanings, told apart by o.native. With --native the row is a 64-bit count
// with no upper limit here, since the picture's height is not known to this code, and it goes to
// where.y0. Without it the row must lie on the picture surface, 0 to kLastRow, and goes to o.row.
// If --native were set only after this ran, the value would be checked by the wrong grammar and
// land in the wrong field.
std::optional<std::string> ReadRow(std::string_view v, TCommandLine& c) {
  TProfileOptions& o = c.profile;
  const std::string s(v);
  if (o.native) {
    const auto y = ReadCount(v);
    if (!y) return s + " is not a row: a whole number, 0 or more";
    // The kind is set together with the coordinate, because it decides which of the coordinates
    // count. There is one kind for --row, --column and --line, so a second of them would overwrite
    // the first; the excludes in the table rule that out.
    o.where.kind = TProfileKind::Row;
    o.where.y0 = *y;
  } else {
    const auto row = ReadWhole(v, 0, kLastRow);
    if (!row) return s + " is not a row from " + Range(0, kLastRow);
    o.row = *row;
  }
  return std::nullopt;
}

// Does not look at o.native as ReadRow does: the table's entry for --column names --native in its
// needs, so the option has no other meaning to choose from.
std::optional<std::string> ReadColumn(std::string_view v, TCommandLine& c) {
  const auto x = ReadCount(v);
  if (!x) return std::string(v) + " is not a column: a whole number, 0 or more";
  c.profile.where.kind = TProfileKind::Column;
  c.profile.where.x0 = *x;
  return std::nullopt;
}

// The end points are stored in the order written and not sorted: 10,5,2,5 is accepted and runs
// from x 10 down to x 2. Whether they lie inside the picture is not checked here.
std::optional<std::string> ReadLine(std::string_view v, TCommandLine& c) {
  const auto s = ReadSegment(v);
  if (!s) return std::string(v) + " is not a segment X0,Y0,X1,Y1 of whole numbers, 0 or more";
  TNativeWhere& w = c.profile.where;
  w.kind = TProfileKind::Segment;
  w.x0 = (*s)[0], w.y0 = (*s)[1], w.x1 = (*s)[2], w.y1 = (*s)[3];
  return std::nullopt;
}

// ReadCount lets 0 and very large counts through, so both limits are checked here, on the 64-bit
// number and before it is stored. The test for an empty result comes first because the other two
// read *n.
std::optional<std::string> ReadWidth(std::string_view v, TCommandLine& c) {
  const auto n = ReadCount(v);
  if (!n || *n < 1 || *n > kMaxProfileWidth)
    return std::string(v) + " is not a width from 1 to " + std::to_string(kMaxProfileWidth);
  c.profile.where.width = *n;
  return std::nullopt;
}

// The names match exactly, in lower case: "Red" is refused.
std::optional<std::string> ReadChannelValue(std::string_view v, TCommandLine& c) {
  const auto channel = ReadChannel(v);
  if (!channel) return std::string(v) + " is not one of red, green, blue, mean";
  c.profile.where.channel = *channel;
  return std::nullopt;
}

// The range goes to one of two pairs of fields. With --native it is a pair of 64-bit positions
// along the profile, with no upper limit here because the profile's length depends on the picture;
// without it, a pair of columns up to kLastColumn. Like ReadRow, this needs the --native flag to
// be set already.
std::optional<std::string> ReadColumnsValue(std::string_view v, TCommandLine& c) {
  TProfileOptions& o = c.profile;
  if (o.native) {
    const auto p = ReadPositions(v);
    if (!p) return std::string(v) + " is not a range of positions A:B with 0 <= A <= B";
    std::tie(o.firstPosition, o.lastPosition) = *p;
  } else {
    const auto p = ReadColumns(v);
    if (!p)
      return std::string(v) +
             " is not a column range A:B with 0 <= A <= B <= " + std::to_string(kLastColumn);
    std::tie(o.firstColumn, o.lastColumn) = *p;
  }
  return std::nullopt;
}

std::optional<std::string> ReadJobs(std::string_view v, TCommandLine& c) {
  const auto jobs = ReadWhole(v, 1, kMostJobs);
  if (!jobs) return std::string(v) + " is not a number of jobs from " + Range(1, kMostJobs);
  // The number is 1 to kMostJobs by now, so the change to unsigned cannot turn a negative into a
  // huge count. Zero is refused: the default is asked for by leaving the option out.
  c.profile.jobs = static_cast<unsigned>(*jobs);
  return std::nullopt;
}

std::optional<std::string> ReadPlotRange(std::string_view v, TCommandLine& c) {
  TProfileOptions& o = c.profile;
  // An entry's needs holds a single name, and for --plot-range that is --plot. The second
  // condition, --native, is therefore checked here, which again relies on the flags being set
  // first.
  if (!o.native) return "the chart of the surface always spans 0 to 255; use it with --native";
  if (v == "full") {
    // plotLimits is left as it was: "full" is told by this flag, not by a pair of numbers, since
    // the whole range depends on the picture's samples.
    o.plotFullRange = true;
    return std::nullopt;
  }
  // Sample values lie between 0 and 65535: limits far beyond them would make ticks of no use.
  constexpr double kFarthest = 1e9, kNarrowest = 1e-6;
  o.plotLimits = ReadLimits(v);
  // ReadLimits has made sure only that LO < HI. So 0:1e-7 gets through it but is refused here, its
  // span being under 1e-6, and -2e9:0 is refused for its lower end. The test for an empty optional
  // must stay first, as the others read through it.
  if (!o.plotLimits || o.plotLimits->first < -kFarthest || o.plotLimits->second > kFarthest ||
      o.plotLimits->second - o.plotLimits->first < kNarrowest)
    return std::string(v) +
           " is not full or limits LO:HI with -1e9 <= LO < HI <= 1e9, HI - LO >= 1e-6";
  return std::nullopt;
}

std::optional<std::string> ReadProminence(std::string_view v, TCommandLine& c) {
  const auto p = ReadPositive(v);
  if (!p) return std::string(v) + " is not a prominence: a number above 0";
  c.profile.prominence = *p;
  return std::nullopt;
}

// What the options that only show something say.
std::vector<TOption> ShowingOptions() {
  // Neither entry has a read function. Calling an empty std::function throws, so code that applies
  // the table has to test read before it calls it.
  return {{.name = "--help", .shortName = 'h', .help = "print this help and exit"},
          {.name = "--version", .help = "print the version and exit"}};
}

// What to print and where to sample.
std::vector<TOption> SamplingOptions() {
  using O = TProfileOptions;
  // The initializers have to follow the order of TOption's fields, and a field left out takes its
  // default: no valueName is what makes an entry a flag. An exclusion is written on one side only.
  // The entry of --row names --column and --line, that of --column names --line, and that of
  // --line names neither, so each pair stands once.
  return {
      {.name = "--probe",
       .help = "print the intensity of the probe pixel (112, 160)",
       .read = Flag(&O::probe)},
      {.name = "--fit",
       .help = "print A0 A1 A2 of the least-squares parabola A0 + A1 x + A2 x^2 through (column, "
               "intensity) of the profile",
       .excludes = {"--probe"},
       .read = Flag(&O::fit)},
      {.name = "--native",
       .help = "profile the picture itself, in its own pixels and sample values, where --row, "
               "--column or --line says",
       .excludes = {"--probe", "--picture", "--graph"},
       .read = Flag(&O::native)},
      {.name = "--row",
       .valueName = "Y",
       .help = "sample row Y of the picture surface, " + Range(0, kLastRow) + " (default " +
               std::to_string(kProfileRow) +
               "); with --native, row Y of the picture (0 is the top row), every column",
       .excludes = {"--column", "--line"},
       .read = ReadRow},
      {.name = "--column",
       .valueName = "X",
       .help = "with --native, column X of the picture, every row",
       .needs = "--native",
       .excludes = {"--line"},
       .read = ReadColumn},
      {.name = "--line",
       .valueName = "X0,Y0,X1,Y1",
       .help = "with --native, the segment from pixel (X0, Y0) to pixel (X1, Y1), ceil(length + "
               "1) points from end to end, each the nearest pixel",
       .needs = "--native",
       .read = ReadLine},
      {.name = "--width",
       .valueName = "N",
       .help = "with --native, the mean of N parallel lines one pixel apart, centred on the line "
               "(default 1); samples outside the picture are left out",
       .needs = "--native",
       .read = ReadWidth},
      {.name = "--channel",
       .valueName = "C",
       .help = "with --native, the sample value of colour pictures: red (the default, as the "
               "window reads), green, blue or mean, (r + g + b) / 3",
       .needs = "--native",
       .read = ReadChannelValue},
      {.name = "--columns",
       .valueName = "A:B",
       .help = "the columns that enter --fit, 0 <= A <= B <= " + std::to_string(kLastColumn) +
               " (default 0:" + std::to_string(kSurfaceLastColumn) +
               ", the columns on the surface: the " +
               std::to_string(kLastColumn - kSurfaceLastColumn) +
               " beyond it always read 255); with --native, the positions along the profile "
               "(default all)",
       .needs = "--fit",
       .read = ReadColumnsValue},
  };
}

// The files a run of one picture writes.
std::vector<TOption> FileOptions() {
  using O = TProfileOptions;
  // That --picture and --graph cannot go with --native is declared in the entry of --native, not
  // here.
  return {
      {.name = "--picture",
       .valueName = "FILE.png",
       .help = "also write the picture surface as a PNG file",
       .read = Text(&O::picturePng)},
      {.name = "--graph",
       .valueName = "FILE.png",
       .help = "also write the " + std::to_string(kGraphWidth) + " x " +
               std::to_string(kGraphHeight) + " profile graph as a PNG file",
       .read = Text(&O::graphPng)},
      {.name = "--plot",
       .valueName = "FILE.svg",
       .help = "also write the profile as an SVG line chart: axes, the row and the picture in "
               "its title, the probe (drawn on row 160), and with --fit the parabola over its "
               "columns; with --native, over the profile's positions and its range of values. "
               "With FILE.svg -, the chart goes to standard output instead of what is printed",
       .read = Text(&O::plotSvg)},
      {.name = "--plot-range",
       .valueName = "full|LO:HI",
       .help = "with --native, the values the --plot chart spans: full, the samples' whole range "
               "(0 to 255 or 65535), or LO to HI (default: the profile's own values, out to "
               "whole ticks)",
       .needs = "--plot",
       .read = ReadPlotRange},
  };
}

// The stripes of a profile in place of its values. The probe and the fit print something else
// in their place; the files a run writes are drawn as they are, the plot with the stripes marked.
std::vector<TOption> StripesOptions() {
  using O = TProfileOptions;
  // These entries are filled by position: name, short name, value name, help, needs, excludes,
  // read. A field added to TOption or moved within it shifts them, so they must be changed along
  // with it. As --stripes excludes --fit and --columns needs --fit, --columns cannot go with
  // --stripes either.
  return {
      {"--stripes",
       0,
       "",
       "print the stripes of each profile instead of its values: CSV kind,index,position,"
       "intensity,prominence,width, one line a maximum (max), minimum (min) or edge (rise, "
       "fall), in order of position, the position in samples along the profile; with --plot, "
       "marked on the chart",
       "",
       {"--probe", "--fit"},
       Flag(&O::stripes)},
      {"--prominence",
       0,
       "P",
       "with --stripes, the least prominence of a stripe, a number above 0 (default: from the "
       "profile's noise, 2 sqrt(2 ln n) times the noise the differences of neighbouring samples "
       "show, and at least a hundredth of the profile's range)",
       "--stripes",
       {},
       ReadProminence},
  };
}

// Series at scale.
std::vector<TOption> SeriesOptions() {
  using O = TProfileOptions;
  // The short name of --null is the character '0', not the number 0, which would mean that it has
  // none.
  return {
      {.name = "--files-from",
       .valueName = "FILE",
       .help = "also profile the pictures named in FILE, one a line, after those on the command "
               "line; - is standard input. The list is read as the run goes, and the output is "
               "CSV even for one picture or none",
       .read = Text(&O::filesFrom)},
      {.name = "--null",
       .shortName = '0',
       .help = "the names in the --files-from list end with a NUL byte, as find -print0 writes "
               "them, not a line break",
       .needs = "--files-from",
       .read = Flag(&O::nullSeparated)},
      {.name = "--jobs",
       .valueName = "N",
       .help = "decode N pictures at once, " + Range(1, kMostJobs) +
               " (default: one per processor the run may use); the output is the same",
       .read = ReadJobs},
      {.name = "--no-header",
       .help = "leave out the CSV header line, so that the outputs of runs over parts of a list "
               "join into one CSV",
       .read = Flag(&O::noHeader)},
  };
}

std::vector<TOption> MakeProfileTable() {
  std::vector<TOption> table;
  // The order of this list is the order of the help and of the checks on needs and excludes. The
  // elements of an initializer list are const, so each group is copied out before it is added.
  for (auto part :
       {ShowingOptions(), SamplingOptions(), FileOptions(), StripesOptions(), SeriesOptions()})
    table.insert(table.end(), part.begin(), part.end());
  return table;
}

}  // namespace

// Built at the first call and kept until the program ends. TScanned holds pointers to the entries,
// so the table must not change or be rebuilt while such a result is in use.
const std::vector<TOption>& ProfileOptionTable() {
  static const std::vector<TOption> table = MakeProfileTable();
  return table;
}

// A table of its own, so that Scan refuses the options of a profile run when it is given this one.
const std::vector<TOption>& FitOptionTable() {
  static const std::vector<TOption> table = {
      {.name = "--help", .shortName = 'h', .help = "print this help and exit"}};
  return table;
}

}  // namespace rp
