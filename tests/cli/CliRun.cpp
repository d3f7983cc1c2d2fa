/*
 * Runs the program through the shell and gathers its exit status and both output streams for tests
 * to compare. RunRowProfile quotes directory, program and arguments into one command line, sends
 * the streams to files beside the directory, then reads and deletes them. Exec adds a check of the
 * error lines.
 */
#include "CliRun.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rp::test {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
  // escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void WriteText(const std::filesystem::path& p, const std::string& s) {
  WriteFile(p, Bytes(s.begin(), s.end()));
}

std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // directory_iterator visits entries in no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

Outcome RunRowProfile(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::string& redirect) {
  // Outside `dir`, so that listing it shows only what the run left there.
  const std::filesystem::path out = dir.string() + ".stdout", err = dir.string() + ".stderr";
  std::string cmd = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote(RP_ROWPROFILE);
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  cmd += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " " + redirect;
  const int raw = std::system(cmd.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

Outcome RowProfileTest::Exec(const std::vector<std::string>& args, const std::string& redirect) {
  Outcome r = RunRowProfile(dir_.Path(), args, redirect);
  std::istringstream lines(r.err);
  // A line without the prefix is recorded as a failure, yet the outcome is still returned; empty
  // standard error passes.
  for (std::string line; std::getline(lines, line);)
    EXPECT_EQ(line.rfind("rowprofile: ", 0), 0u) << "a line of standard error: " << line;
  return r;
}

}  // namespace rp::test
