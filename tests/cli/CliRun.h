// Runs rowprofile as a user would, through a shell, in a directory of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/BmpWriter.h"

namespace rp::test {

struct Outcome {
  int status;  // the exit status, or -1 when the program did not exit normally
  std::string out, err;
};

std::string Slurp(const std::filesystem::path& p);
std::string ShellQuote(const std::string& s);
void WriteText(const std::filesystem::path& p, const std::string& s);
// The names in a directory, sorted, hidden ones included.
std::vector<std::string> Listing(const std::filesystem::path& dir);

// Runs rowprofile with `args` in `dir`, standard output and error going to files in `dir`.
// `redirect`, if given, is appended to the command line after those, as it is: "<in.txt" gives
// standard input, ">/dev/full" takes the place of the output file.
Outcome RunRowProfile(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::string& redirect = "");

// A test with a directory to run rowprofile in. Whatever the case, every line rowprofile writes
// to standard error must begin with its name.
class RowProfileTest : public ::testing::Test {
 protected:
  Outcome Exec(const std::vector<std::string>& args, const std::string& redirect = "");
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  TempDir dir_;
};

}  // namespace rp::test
