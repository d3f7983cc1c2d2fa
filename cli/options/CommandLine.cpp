#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include "cli/system/Paths.h"

namespace rp {

const char* const kUsageLines =
    "rowprofile: usage: rowprofile [OPTIONS] PICTURE...  (rowprofile --help lists the options)\n"
    "rowprofile:    or: rowprofile fit [FILE]\n";

namespace {

// A whole number written with decimal digits only (no sign, no space, no base prefix), from
// `low` to `high`; or nothing.
std::optional<int> ReadWhole(std::string_view s, int low, int high) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < low || v > high) return std::nullopt;
  return v;
}

constexpr int kMostJobs = 1024;

// A whole number 0 or more written with decimal digits only, that fits 64 bits; or nothing.
std::optional<std::int64_t> ReadCount(std::string_view s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A range A:B of positions of a native profile, A <= B.
std::optional<std::pair<std::int64_t, std::int64_t>> ReadPositions(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = ReadCount(s.substr(0, colon)), b = ReadCount(s.substr(colon + 1));
  if (!a || !b || *a > *b) return std::nullopt;
  return std::pair{*a, *b};
}

// A segment X0,Y0,X1,Y1 of pixel positions.
std::optional<std::array<std::int64_t, 4>> ReadSegment(std::string_view s) {
  std::array<std::int64_t, 4> v{};
  for (std::size_t k = 0; k < 4; ++k) {
    const auto comma = k < 3 ? s.find(',') : s.size();
    if (comma == std::string_view::npos) return std::nullopt;
    const auto n = ReadCount(s.substr(0, comma));
    if (!n) return std::nullopt;
    v[k] = *n;
    s.remove_prefix(k < 3 ? comma + 1 : comma);
  }
  return v;
}

std::optional<TSampleChannel> ReadChannel(std::string_view s) {
  if (s == "red") return TSampleChannel::Red;
  if (s == "green") return TSampleChannel::Green;
  if (s == "blue") return TSampleChannel::Blue;
  if (s == "mean") return TSampleChannel::Mean;
  return std::nullopt;
}

// The options' values as they were written, read after parsing.
struct TWritten {
  std::string row, columns, column, line, width, channel, jobs;
};

std::string Range(int low, int high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

// A column range A:B with 0 <= A <= B <= 377.
std::optional<std::pair<int, int>> ReadColumns(std::string_view s) {
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = ReadWhole(s.substr(0, colon), 0, kLastColumn);
  const auto b = ReadWhole(s.substr(colon + 1), 0, kLastColumn);
  if (!a || !b || *a > *b) return std::nullopt;
  return std::pair{*a, *b};
}

// The options of a profile run, bound to `o`; the options with values as they were written, in
// `w`, read after parsing. Declared in the order --help lists them.
void DeclareProfileOptions(CLI::App& app, TProfileOptions& o, TWritten& w) {
  app.set_help_flag("-h,--help", "print this help and exit");
  app.set_version_flag("--version", std::string("rowprofile " RP_VERSION),
                       "print the version and exit");
  app.add_flag("--probe", o.probe, "print the intensity of the probe pixel (112, 160)");
  app.add_flag("--fit", o.fit,
               "print A0 A1 A2 of the least-squares parabola A0 + A1 x + A2 x^2 through (column, "
               "intensity) of the profile");
  auto* native = app.add_flag("--native", o.native,
                              "profile the picture itself, in its own pixels and sample values, "
                              "where --row, --column or --line says");
  // Read as text: CLI11 would read a number with a leading zero as octal.
  app.add_option("--row", w.row,
                 "sample row Y of the picture surface, " + Range(0, kLastRow) + " (default " +
                     std::to_string(kProfileRow) +
                     "); with --native, row Y of the picture (0 is the top row), every column")
      ->type_name("Y")
      ->check(
          [native](const std::string& s) {
            if (native->count() > 0)
              return ReadCount(s) ? "" : s + " is not a row: a whole number, 0 or more";
            return ReadWhole(s, 0, kLastRow) ? "" : s + " is not a row from " + Range(0, kLastRow);
          },
          "");
  app.add_option("--column", w.column, "with --native, column X of the picture, every row")
      ->type_name("X")
      ->check(
          [](const std::string& s) {
            return ReadCount(s) ? "" : s + " is not a column: a whole number, 0 or more";
          },
          "");
  app.add_option("--line", w.line,
                 "with --native, the segment from pixel (X0, Y0) to pixel (X1, Y1), ceil(length + "
                 "1) points from end to end, each the nearest pixel")
      ->type_name("X0,Y0,X1,Y1")
      ->check(
          [](const std::string& s) {
            return ReadSegment(s) ? ""
                                  : s + " is not a segment X0,Y0,X1,Y1 of whole numbers, 0 or more";
          },
          "");
  app.add_option("--width", w.width,
                 "with --native, the mean of N parallel lines one pixel apart, centred on the "
                 "line (default 1); samples outside the picture are left out")
      ->type_name("N")
      ->check(
          [](const std::string& s) {
            const auto n = ReadCount(s);
            return n && *n >= 1 && *n <= kMaxProfileWidth
                       ? ""
                       : s + " is not a width from 1 to " + std::to_string(kMaxProfileWidth);
          },
          "");
  app.add_option("--channel", w.channel,
                 "with --native, the sample value of colour pictures: red (the default, as the "
                 "window reads), green, blue or mean, (r + g + b) / 3")
      ->type_name("C")
      ->check(
          [](const std::string& s) {
            return ReadChannel(s) ? "" : s + " is not one of red, green, blue, mean";
          },
          "");
  app.add_option("--columns", w.columns,
                 "the columns that enter --fit, 0 <= A <= B <= " + std::to_string(kLastColumn) +
                     " (default 0:" + std::to_string(kSurfaceLastColumn) +
                     ", the columns on the surface: the " +
                     std::to_string(kLastColumn - kSurfaceLastColumn) +
                     " beyond it always read 255); with --native, the positions along the "
                     "profile (default all)")
      ->type_name("A:B")
      ->check(
          [native](const std::string& s) {
            if (native->count() > 0)
              return ReadPositions(s) ? ""
                                      : s + " is not a range of positions A:B with 0 <= A <= B";
            return ReadColumns(s) ? ""
                                  : s + " is not a column range A:B with 0 <= A <= B <= " +
                                        std::to_string(kLastColumn);
          },
          "");
  app.add_option("--picture", o.picturePng, "also write the picture surface as a PNG file")
      ->type_name("FILE.png");
  app.add_option("--graph", o.graphPng,
                 "also write the " + std::to_string(kGraphWidth) + " x " +
                     std::to_string(kGraphHeight) + " profile graph as a PNG file")
      ->type_name("FILE.png");
  app.add_option("--plot", o.plotSvg,
                 "also write the profile as an SVG line chart: axes, the row and the picture in "
                 "its title, the probe (drawn on row 160), and with --fit the parabola over its "
                 "columns; with --native, over the profile's positions and the picture's range "
                 "of values. With FILE.svg -, the chart goes to standard output instead of what "
                 "is printed")
      ->type_name("FILE.svg");
  // Series at scale.
  app.add_option("--files-from", o.filesFrom,
                 "also profile the pictures named in FILE, one a line, after those "
                 "on the command line; - is standard input. The list is read as "
                 "the run goes, and the output is CSV even for one picture or none")
      ->type_name("FILE");
  app.add_flag("-0,--null", o.nullSeparated,
               "the names in the --files-from list end with a NUL byte, as find -print0 writes "
               "them, not a line break");
  app.add_option("--jobs", w.jobs,
                 "decode N pictures at once, " + Range(1, kMostJobs) +
                     " (default: one per processor the run may use); the output is the same")
      ->type_name("N")
      ->check(
          [](const std::string& s) {
            return ReadWhole(s, 1, kMostJobs)
                       ? ""
                       : s + " is not a number of jobs from " + Range(1, kMostJobs);
          },
          "");
  app.add_flag("--no-header", o.noHeader,
               "leave out the CSV header line, so that the outputs of runs over parts of a list "
               "join into one CSV");
  // Required, but checked after parsing: an unknown option is the better message.
  app.add_option("PICTURE", o.pictures, "BMP, PNG, TIFF or JPEG pictures; - is standard input");
}

// `head` with `text` after it, word-wrapped to 80 columns in a column `indent` characters in.
std::string Wrap(const std::string& head, const std::string& text, std::size_t indent) {
  constexpr std::size_t kWidth = 80;
  std::string out = head;
  std::size_t used = head.size();
  if (used + 2 > indent) {  // a long head: the text starts on the next line
    out += "\n";
    used = 0;
  }
  out += std::string(indent - used, ' ');
  used = indent;
  bool lineEmpty = true;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view word(text.data() + start, end - start);
    if (!lineEmpty && used + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++used;
    }
    out += word;
    used += word.size();
    lineEmpty = false;
    start = end + 1;
  }
  return out + "\n";
}

constexpr const char* kHelpIntro =
    "rowprofile: the intensity profile of one row of pictures.\n"
    "\n"
    "  rowprofile [OPTIONS] PICTURE...\n"
    "\n"
    "A PICTURE is a BMP, PNG, TIFF or JPEG file, told by its first bytes; - is\n"
    "standard input.\n"
    "\n"
    "Each picture is drawn at the top-left of a 361 x 249 surface and the 378 pixels\n"
    "of one row, 150 unless --row says otherwise, are read back from it (columns past\n"
    "the surface read 255). With one PICTURE rowprofile prints the profile as CSV,\n"
    "column,intensity; or with --probe the probe value, with --fit A0 A1 A2. With\n"
    "several, or with --files-from, it prints CSV that names the picture first\n"
    "(file,column,intensity; file,intensity; file,A0,A1,A2), in the order given,\n"
    "decoding --jobs pictures at once; a picture that fails is reported on standard\n"
    "error in its place, the others are still done, and the exit status is 1.\n"
    "\n"
    "With --native the profile is taken from the picture itself: its own width and\n"
    "height and its own sample values (grey levels, palette colours, or the channel\n"
    "--channel names), along --row Y, --column X or --line X0,Y0,X1,Y1, each value the\n"
    "mean of --width N parallel lines. It prints column,intensity for a row,\n"
    "row,intensity for a column and index,x,y,intensity for a segment (x, y: the\n"
    "point on the line); means as the shortest decimal that reads back the same.\n"
    "A position outside a picture fails that picture with a message.\n"
    "\n";

constexpr const char* kHelpOutro =
    "\n"
    "--picture, --graph and --plot take one PICTURE. The files are written all or\n"
    "nothing: when anything fails, no file is left changed. A file already there is\n"
    "replaced only when it is empty or, by its first bytes, of the output's kind: a\n"
    "PNG for --picture and --graph, an SVG for --plot; any other is refused before\n"
    "the picture is read.\n"
    "\n"
    "  rowprofile fit [FILE]\n"
    "\n"
    "fits y = A0 + A1 x + A2 x^2 by least squares to the x y pairs of FILE or standard\n"
    "input (one pair a line, separated by white space or a comma; '#' starts a comment)\n"
    "and prints A0 A1 A2. A singular system gives 0 0 0.\n"
    "\n"
    "Errors go to standard error with exit status 1; usage errors exit with 2.\n";

[[noreturn]] void ThrowUsage(const CLI::ParseError& e) {
  throw EUsageError(e.what());
}

// An option the arguments give, by its first long name ("--null" for -0 too).
const CLI::Option* FindOption(const CLI::App& app, std::string_view written) {
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) continue;
    if (written.size() > 2 && written.substr(0, 2) == "--" &&
        opt->check_lname(std::string(written.substr(2))))
      return opt;
    if (written.size() == 2 && written[0] == '-' && opt->check_sname(std::string(1, written[1])))
      return opt;
  }
  return nullptr;
}

std::string NameOf(const CLI::Option& opt) {
  return opt.get_lnames().empty() ? "-" + opt.get_snames().front()
                                  : "--" + opt.get_lnames().front();
}

// Options that only mean something beside another, and pairs that contradict each other (the
// first named is the one said to be out of place).
constexpr std::pair<const char*, const char*> kNeeds[] = {
    {"--column", "--native"},  {"--line", "--native"}, {"--width", "--native"},
    {"--channel", "--native"}, {"--columns", "--fit"}, {"--null", "--files-from"}};
constexpr std::pair<const char*, const char*> kConflicts[] = {
    {"--probe", "--fit"},    {"--probe", "--native"}, {"--picture", "--native"},
    {"--graph", "--native"}, {"--column", "--row"},   {"--line", "--row"},
    {"--line", "--column"}};

// Reads the options the arguments give, before CLI11 does, so that each fault is told in a
// sentence that names the option, with the first fault first: an option that does not exist
// (also a cluster such as -hx: rowprofile's short options stand alone), a flag given a value
// ("--fit=0" would turn --fit off), an option with a value given twice, or with none; then an
// option without the one it belongs to, and two that contradict each other. Flags may be
// repeated. `what` names the command in messages, after an unknown option.
void PreScan(const CLI::App& app, const std::vector<std::string>& args, const std::string& what,
             bool relations) {
  std::vector<const CLI::Option*> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") break;  // only pictures follow
    if (a.size() < 2 || a[0] != '-') continue;
    const auto equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string written = a.substr(0, equals);
    const CLI::Option* opt = FindOption(app, written);
    if (!opt) throw EUsageError((written == "--" ? a : written) + " is not an option" + what);
    const std::string name = NameOf(*opt);
    if (opt->get_expected_min() == 0) {  // a flag
      if (equals != std::string::npos) throw EUsageError(name + " takes no value");
    } else {
      if (equals == std::string::npos && ++i == args.size())
        throw EUsageError(name + " needs a value, " + opt->get_type_name());
      if (std::find(given.begin(), given.end(), opt) != given.end())
        throw EUsageError(name + " is given twice");
    }
    given.push_back(opt);
  }
  if (!relations) return;
  const auto has = [&](const char* name) {
    const CLI::Option* opt = FindOption(app, name);
    return std::find(given.begin(), given.end(), opt) != given.end();
  };
  for (const auto& [option, needed] : kNeeds)
    if (has(option) && !has(needed)) throw EUsageError(std::string(option) + " needs " + needed);
  for (const auto& [option, other] : kConflicts)
    if (has(option) && has(other))
      throw EUsageError(std::string(option) + " cannot be given with " + other);
}

// The arguments reversed, as CLI11 reads them from the back of the vector; an option that takes
// a value, given with an empty one ("--picture="), becomes the option and an empty argument.
// CLI11 would take the next argument as its value instead: "--picture= a.bmp b.bmp" would
// write the picture surface over a.bmp.
std::vector<std::string> ForCli11(const std::vector<std::string>& args) {
  static const std::string kTakeValues[] = {"--row",     "--column",     "--line",    "--width",
                                            "--channel", "--columns",    "--picture", "--graph",
                                            "--plot",    "--files-from", "--jobs"};
  const auto takesValue = [](std::string_view name) {
    return std::find(std::begin(kTakeValues), std::end(kTakeValues), name) != std::end(kTakeValues);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {  // only pictures follow
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    out.push_back(a);
    if (takesValue(a)) {
      if (i + 1 < args.size()) out.push_back(args[++i]);  // its value, whatever it looks like
    } else if (!a.empty() && a.back() == '=' &&
               takesValue(std::string_view(a).substr(0, a.size() - 1))) {
      out.back().pop_back();
      out.emplace_back();
    }
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void CheckOutputs(const TProfileOptions& o) {
  const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
      {"--picture", &o.picturePng}, {"--graph", &o.graphPng}, {"--plot", &o.plotSvg}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const auto& [name, path] = outputs[i];
    if (!*path) continue;
    if ((*path)->empty()) throw EUsageError(std::string(name) + ": the file name is empty");
    if (o.filesFrom)
      throw EUsageError(std::string(name) + " takes one PICTURE, not a --files-from list");
    if (o.Several()) throw EUsageError(std::string(name) + " takes one PICTURE");
    if (PlotsToStandardOutput(o) && path == &o.plotSvg) continue;
    for (std::size_t j = i + 1; j < std::size(outputs); ++j)
      if (*outputs[j].second && !(PlotsToStandardOutput(o) && outputs[j].second == &o.plotSvg) &&
          NameTheSameFile(**path, **outputs[j].second))
        throw EUsageError(std::string(name) + " and " + outputs[j].first + " name the same file");
    if (NameTheSameFile(**path, o.pictures.front()))
      throw EUsageError(std::string(name) + " names the PICTURE itself");
    // The file would be replaced, and what is printed go to the one it replaced.
    if (IsStandardOutput(**path))
      throw EUsageError(std::string(name) + " names the standard output");
  }
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine c;
  if (!args.empty() && args.front() == "fit") {
    c.action = TCommandLine::TAction::Fit;
    CLI::App app("rowprofile fit", "rowprofile fit");
    app.set_help_flag("-h,--help");
    std::string file;
    app.add_option("FILE", file);
    PreScan(app, {args.begin() + 1, args.end()}, " of rowprofile fit", false);
    // One FILE: a second is neither read nor a mistake to pass over.
    std::size_t files = 0;
    for (std::size_t i = 1; i < args.size(); ++i)
      if (args[i] == "--") {
        files += args.size() - i - 1;
        break;
      } else if (args[i] == "-" || args[i].empty() || args[i][0] != '-') {
        ++files;
      }
    if (files > 1) throw EUsageError("rowprofile fit takes one FILE");
    try {
      std::vector<std::string> rest(args.rbegin(), args.rend() - 1);
      app.parse(rest);
    } catch (const CLI::CallForHelp&) {
      c.action = TCommandLine::TAction::Help;
      return c;
    } catch (const CLI::ParseError& e) {
      ThrowUsage(e);
    }
    if (app.get_option("FILE")->count() > 0 && file != "-") c.fitFile = file;  // "" too
    return c;
  }
  CLI::App app("rowprofile", "rowprofile");
  TWritten w;
  DeclareProfileOptions(app, c.profile, w);
  PreScan(app, args, "", true);
  try {
    auto rest = ForCli11(args);
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    c.action = TCommandLine::TAction::Help;
    return c;
  } catch (const CLI::CallForVersion&) {
    c.action = TCommandLine::TAction::Version;
    return c;
  } catch (const CLI::ParseError& e) {
    ThrowUsage(e);
  }
  TProfileOptions& o = c.profile;
  if (o.pictures.empty() && !o.filesFrom) throw EUsageError("no PICTURE given");
  if (o.filesFrom && o.filesFrom->empty())
    throw EUsageError("--files-from: the file name is empty");
  // Each has passed its option's check.
  if (!w.jobs.empty()) o.jobs = static_cast<unsigned>(*ReadWhole(w.jobs, 1, kMostJobs));
  if (o.native) {
    TNativeWhere& where = o.where;
    if (!w.row.empty()) {
      where.kind = TProfileKind::Row;
      where.y0 = *ReadCount(w.row);
    } else if (!w.column.empty()) {
      where.kind = TProfileKind::Column;
      where.x0 = *ReadCount(w.column);
    } else if (!w.line.empty()) {
      where.kind = TProfileKind::Segment;
      const auto v = *ReadSegment(w.line);
      where.x0 = v[0], where.y0 = v[1], where.x1 = v[2], where.y1 = v[3];
    } else {
      throw EUsageError("--native needs one of --row Y, --column X, --line X0,Y0,X1,Y1");
    }
    if (!w.width.empty()) where.width = *ReadCount(w.width);
    if (!w.channel.empty()) where.channel = *ReadChannel(w.channel);
    if (!w.columns.empty()) std::tie(o.firstPosition, o.lastPosition) = *ReadPositions(w.columns);
  } else {
    if (!w.row.empty()) o.row = *ReadWhole(w.row, 0, kLastRow);
    if (!w.columns.empty()) std::tie(o.firstColumn, o.lastColumn) = *ReadColumns(w.columns);
  }
  CheckOutputs(o);
  return c;
}

std::string HelpText() {
  CLI::App app;
  TProfileOptions o;
  TWritten w;
  DeclareProfileOptions(app, o, w);
  std::string text = kHelpIntro;
  text += "Options:\n";
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_positional()) continue;
    std::string names = opt->get_name(false, true);
    for (std::size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2))
      names.insert(comma + 1, " ");
    if (!opt->get_type_name().empty()) names += " " + opt->get_type_name();
    text += Wrap("  " + names, opt->get_description(), 22);
  }
  return text + kHelpOutro;
}

}  // namespace rp
