// Reads the points of a fit: one "x y" pair a line, separated by white space or a comma;
// '#' starts a comment and blank lines are skipped.
#pragma once

#include <istream>
#include <string_view>
#include <vector>

namespace rp {

struct FitPoints {
  std::vector<double> X, Y;
};

// Throws Exception naming the line number of the first line that is not two numbers.
FitPoints ReadFitPoints(std::istream& in);
// Parses one line into the points; false when it is not a pair (blank lines give true, no point).
bool ParseFitLine(std::string_view line, FitPoints& points);

}  // namespace rp
