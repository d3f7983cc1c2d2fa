#include "CommandLine.h"

#include <algorithm>

#include "OptionTable.h"
#include "cli/system/Paths.h"

namespace rp {

const char* const kUsageLines =
    "rowprofile: usage: rowprofile [OPTIONS] PICTURE...  (rowprofile --help lists the options)\n"
    "rowprofile:    or: rowprofile fit [FILE]\n";

namespace {

// The option an argument names: "--name" (before any '='), or "-x" by its short name.
const TOption* FindOption(const std::vector<TOption>& table, std::string_view written) {
  for (const TOption& opt : table) {
    if (written.size() > 2 && written == opt.name) return &opt;
    if (written.size() == 2 && written[0] == '-' && opt.shortName != 0 &&
        written[1] == opt.shortName)
      return &opt;
  }
  return nullptr;
}

// Whether an argument looks like a picture rather than an option's value: a file that is there,
// or a name that ends as pictures' names do.
bool LooksLikePicture(const std::string& arg) {
  std::string lower;
  for (const char ch :
       arg.substr(arg.find_last_of('.') == std::string::npos ? arg.size() : arg.find_last_of('.')))
    lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  for (const char* ext : {".bmp", ".dib", ".png", ".tif", ".tiff", ".jpg", ".jpeg", ".jpe"})
    if (lower == ext) return true;
  return IsRegularFile(arg);
}

// Reads every option given into `c`: the flags first, so that a value may depend on them
// (--row is a row of the surface, or with --native one of the picture), then the values in the
// table's order. A value that is wrong but looks like a picture was most likely meant as one,
// the option's own value forgotten: the message says so.
void ReadValues(const std::vector<TOption>& table, const TScanned& s, TCommandLine& c) {
  for (const bool flags : {true, false})
    for (const TOption& opt : table) {
      const std::string* value = s.ValueOf(opt.name);
      if (!value || !opt.read || opt.Flag() != flags) continue;
      if (const auto fault = opt.read(*value, c)) {
        if (LooksLikePicture(*value))
          throw EUsageError(opt.name + " needs a value, " + opt.valueName + " (" + *value +
                            " looks like a PICTURE)");
        throw EUsageError(opt.name + ": " + *fault);
      }
    }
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

TCommandLine ParseFit(const std::vector<std::string>& args) {
  TCommandLine c;
  c.action = TCommandLine::TAction::Fit;
  const TScanned s = Scan(FitOptionTable(), {args.begin() + 1, args.end()}, " of rowprofile fit");
  // One FILE: a second is neither read nor a mistake to pass over.
  if (s.positionals.size() > 1) throw EUsageError("rowprofile fit takes one FILE");
  if (s.Has("--help")) {
    c.action = TCommandLine::TAction::Help;
    return c;
  }
  if (!s.positionals.empty() && s.positionals.front() != "-") c.fitFile = s.positionals.front();
  return c;
}

}  // namespace

// Reads the arguments against the table, with the first fault first, each told in a sentence
// that names the option: one that does not exist (also a cluster such as -hx: rowprofile's short
// options stand alone), a flag given a value ("--fit=0" would turn --fit off), an option given
// twice, flag or not, or one with no value. An option's value is the rest of its
// argument after '=', or else the next argument whatever it looks like; after "--" only
// positional arguments follow. `what` names the command in messages, after an unknown option.
TScanned Scan(const std::vector<TOption>& table, const std::vector<std::string>& args,
              const std::string& what) {
  TScanned s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      s.positionals.insert(s.positionals.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           args.end());
      break;
    }
    if (a.size() < 2 || a[0] != '-') {
      s.positionals.push_back(a);
      continue;
    }
    const auto equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string written = a.substr(0, equals);
    const TOption* opt = FindOption(table, written);
    if (!opt) throw EUsageError((written == "--" ? a : written) + " is not an option" + what);
    if (opt->Flag()) {
      if (equals != std::string::npos) throw EUsageError(opt->name + " takes no value");
      if (s.Has(opt->name)) throw EUsageError(opt->name + " is given twice");
      s.given.emplace_back(opt, "");
      continue;
    }
    if (equals == std::string::npos && ++i == args.size())
      throw EUsageError(opt->name + " needs a value, " + opt->valueName);
    if (s.Has(opt->name)) throw EUsageError(opt->name + " is given twice");
    s.given.emplace_back(opt, equals == std::string::npos ? args[i] : a.substr(equals + 1));
  }
  return s;
}

// An option without the one it belongs to, then two that contradict each other, in the table's
// order.
void CheckRelations(const std::vector<TOption>& table, const TScanned& s) {
  for (const TOption& opt : table)
    if (!opt.needs.empty() && s.Has(opt.name) && !s.Has(opt.needs))
      throw EUsageError(opt.name + " needs " + opt.needs);
  for (const TOption& opt : table)
    for (const std::string& other : opt.excludes)
      if (s.Has(opt.name) && s.Has(other))
        throw EUsageError(other + " cannot be given with " + opt.name);
}

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  if (!args.empty() && args.front() == "fit") return ParseFit(args);
  const std::vector<TOption>& table = ProfileOptionTable();
  const TScanned s = Scan(table, args, "");
  CheckRelations(table, s);
  TCommandLine c;
  if (s.Has("--version")) {
    c.action = TCommandLine::TAction::Version;
    return c;
  }
  ReadValues(table, s, c);
  if (s.Has("--help")) {
    c.action = TCommandLine::TAction::Help;
    return c;
  }
  TProfileOptions& o = c.profile;
  o.pictures = s.positionals;
  if (o.pictures.empty() && !o.filesFrom) {
    // A file option took what may have been meant as the picture: --plot s.bmp.
    for (const char* name : {"--picture", "--graph", "--plot"})
      if (const std::string* value = s.ValueOf(name))
        throw EUsageError("no PICTURE given (" + *value + " was taken as the file name of " + name +
                          ")");
    throw EUsageError("no PICTURE given");
  }
  if (o.filesFrom && o.filesFrom->empty())
    throw EUsageError("--files-from: the file name is empty");
  if (o.native && !s.Has("--row") && !s.Has("--column") && !s.Has("--line"))
    throw EUsageError("--native needs one of --row Y, --column X, --line X0,Y0,X1,Y1");
  CheckOutputs(o);
  return c;
}

}  // namespace rp
