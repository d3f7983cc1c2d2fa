/*
 * Turns text into the points of a fit, a line at a time. The reader counts lines and hands each to
 * the parser, which consumes a shrinking view of it from the front and adds a point only when the
 * whole line fits.
 */
#include "FitInput.h"

#include <charconv>
#include <string>

#include "graphics/Exceptions.h"

namespace rp {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

void SkipSpaces(std::string_view& s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
}

// Consumes the number from the front of s. What follows must be the end, a space or a comma, so
// "1.5abc" is refused rather than read as 1.5.
bool ReadNumber(std::string_view& s, double& v) {
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return s.empty() || IsSpace(s.front()) || s.front() == ',';
}

}  // namespace

bool ParseFitLine(std::string_view line, FitPoints& points) {
  if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  SkipSpaces(line);
  if (line.empty()) return true;
  double x, y;
  if (!ReadNumber(line, x)) return false;
  SkipSpaces(line);
  // At most one comma is taken: "1 , 2" passes, while "1,,2" fails at the second comma.
  if (!line.empty() && line.front() == ',') line.remove_prefix(1);
  SkipSpaces(line);
  if (!ReadNumber(line, y)) return false;
  SkipSpaces(line);
  if (!line.empty()) return false;
  // Both are added only after the whole line has parsed, so X and Y keep equal lengths.
  points.X.push_back(x);
  points.Y.push_back(y);
  return true;
}

FitPoints ReadFitPoints(std::istream& in) {
  FitPoints points;
  std::string line;
  for (long number = 1; std::getline(in, line); ++number)
    if (!ParseFitLine(line, points))
      throw Exception("line " + std::to_string(number) + ": expected two numbers, x and y");
  // getline also stops on a read error, which must not pass for the end of the input.
  if (in.bad()) throw EReadError();
  return points;
}

}  // namespace rp
