// Every option of rowprofile, declared once: its names, the grammar of its value, what --help
// says of it, the options it needs and rules out, and how its value is read into the command
// line, once, as typed values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommandLine.h"

namespace rp {

// Reads an option's value (empty for a flag) into `c`, whose flags are already set. Returns what
// is wrong with the value ("5x is not a row from 0 to 248"), or nothing.
using TReadValue =
    std::function<std::optional<std::string>(std::string_view value, TCommandLine& c)>;

struct TOption {
  std::string name;       // "--row"
  char shortName = 0;     // '0' for -0; 0 when it has none
  std::string valueName;  // what its value is, "Y"; empty for a flag
  std::string help;
  std::string needs;                  // the option it means something only beside
  std::vector<std::string> excludes;  // options that cannot be given beside it
  TReadValue read;                    // none for --help and --version, which ask for no run

  bool Flag() const { return valueName.empty(); }
};

// The arguments as a table reads them: the options given, each with its value as written, and
// the other arguments, in their order.
struct TScanned {
  std::vector<std::pair<const TOption*, std::string>> given;
  std::vector<std::string> positionals;

  const std::string* ValueOf(const std::string& name) const {
    for (const auto& [opt, value] : given)
      if (opt->name == name) return &value;
    return nullptr;
  }
  bool Has(const std::string& name) const { return ValueOf(name) != nullptr; }
};

// Reads `args` against `table`; `what` names the command after an unknown option (" of
// rowprofile fit"). Throws EUsageError for the first fault: an unknown option, a flag given a
// value, an option given twice or without its value.
TScanned Scan(const std::vector<TOption>& table, const std::vector<std::string>& args,
              const std::string& what);

// Throws EUsageError for an option given without the one it needs, or beside one it rules out.
void CheckRelations(const std::vector<TOption>& table, const TScanned& s);

// The options of `table` as --help lists them: names and value, and what each does.
std::string OptionsHelp(const std::vector<TOption>& table);

// The options of a profile run, in the order --help lists them; the needs and the rules are
// checked in this order too.
const std::vector<TOption>& ProfileOptionTable();

// The options of `rowprofile fit`.
const std::vector<TOption>& FitOptionTable();

}  // namespace rp
