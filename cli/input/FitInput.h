// Reads the points of a fit: one "x y" pair a line, separated by white space or a comma;
// '#' starts a comment and blank lines are skipped.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

struct FitPoints {
  std::vector<double> X, Y;
};

// Reads the lines of a fit's input as they come, in pieces of any size. Of each line it keeps
// only what can be two numbers: white space shrinks to one space, a comment is skipped, and a
// line with more than kLongestPair characters left is refused at once, so that memory stays
// small whatever the input.
class TFitReader {
 public:
  static constexpr std::size_t kLongestPair = 1 << 16;
  // How many points are handed on at a time.
  static constexpr std::size_t kBlock = 4096;

  // Keeps every point, for Finish to give.
  TFitReader() = default;
  // Hands the points to `take` in order, kBlock at a time and the rest at the end, so that they
  // need not all be held; `take` may empty what it is given.
  explicit TFitReader(std::function<void(FitPoints&)> take) : take_(std::move(take)) {}

  // Throws Exception naming the line number of the first line that is not two numbers.
  void Feed(std::string_view bytes);
  // The input has ended; its last line needs no line break. Throws as Feed does. Gives the
  // points that were not handed on.
  FitPoints Finish();

 private:
  void EndLine();
  void HandOn();

  std::function<void(FitPoints&)> take_;
  FitPoints points_;
  std::string line_;
  long number_ = 1;
  bool inComment_ = false;
};

// Throws Exception naming the line number of the first line that is not two numbers, and
// EReadError when the stream fails.
FitPoints ReadFitPoints(std::istream& in);
// Parses one line into the points. Returns what is wrong with the line, or an empty string when
// it is a pair or blank (a blank line adds no point). A number is a decimal one, rounded to the
// nearest double; one whose magnitude is too large for a double is refused, one too small
// becomes 0 or a subnormal as IEEE rounding gives; "inf" and "nan" are not numbers here.
std::string ParseFitLine(std::string_view line, FitPoints& points);

}  // namespace rp
