// Every option of rowprofile, declared once: its names, the grammar of its value, what --help
// says of it, the options it needs and rules out, and how its value is read into the command
// line, once, as typed values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// The options of a profile run, in the order --help lists them; the needs and the rules are
// checked in this order too.
const std::vector<TOption>& ProfileOptionTable();

// The options of `rowprofile fit`.
const std::vector<TOption>& FitOptionTable();

}  // namespace rp
