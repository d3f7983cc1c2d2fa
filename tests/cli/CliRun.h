// Runs rowprofile as a user would, through a shell, in a directory of the test's own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rp::test {

struct Outcome {
  int status;  // the exit status, or -1 when the program did not exit normally
  std::string out, err;
};

std::string Slurp(const std::filesystem::path& p);
std::string ShellQuote(const std::string& s);

// Runs rowprofile with `args` in `dir`, standard output and error going to files in `dir`.
// `redirect`, if given, is appended to the command line after those, as it is: "<in.txt" gives
// standard input, ">/dev/full" takes the place of the output file.
Outcome RunRowProfile(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::string& redirect = "");

}  // namespace rp::test
