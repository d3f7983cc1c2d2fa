// Reads the points of a fit: one "x y" pair a line, separated by white space or a comma;
// '#' starts a comment and blank lines are skipped.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

struct FitPoints {
  std::vector<double> X, Y;
};

// Throws Exception naming the line number of the first line that is not two numbers.
FitPoints ReadFitPoints(std::istream& in);
// Parses one line into the points. Returns what is wrong with the line, or an empty string when
// it is a pair or blank (a blank line adds no point). A number is rounded to the nearest double;
// one whose magnitude is too large for a double is refused, one too small becomes 0 or a
// subnormal as IEEE rounding gives.
std::string ParseFitLine(std::string_view line, FitPoints& points);

}  // namespace rp
