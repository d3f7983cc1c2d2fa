// The fit's input lines: separators, comments, and what is not a pair.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "FitInput.h"
#include "graphics/Exceptions.h"

namespace rp::test {
namespace {

TEST(FitInput, ParsesPairsAndSkipsBlanksAndComments) {
  const std::pair<std::string, std::vector<double>> good[] = {
      {"1 2", {1, 2}},
      {"1,2", {1, 2}},
      {" 1.5 ,\t-2e3 ", {1.5, -2000}},
      {"3 4 # note", {3, 4}},
      {"", {}},
      {"   # only a comment", {}},
      {"1e-300 7\r", {1e-300, 7}},
      {"inf nan", {INFINITY, NAN}},
  };
  for (const auto& [line, xy] : good) {
    FitPoints p;
    ASSERT_TRUE(ParseFitLine(line, p)) << line;
    if (xy.empty()) {
      EXPECT_TRUE(p.X.empty()) << line;
      continue;
    }
    ASSERT_EQ(p.X.size(), 1u) << line;
    EXPECT_EQ(p.X[0], xy[0]) << line;
    if (std::isnan(xy[1]))
      EXPECT_TRUE(std::isnan(p.Y[0])) << line;
    else
      EXPECT_EQ(p.Y[0], xy[1]) << line;
  }
  for (const std::string line : {"1", "1 2 3", "a b", "1,,2", "1 2x", "1x 2", ",1 2", "1 2,"}) {
    FitPoints p;
    EXPECT_FALSE(ParseFitLine(line, p)) << line;
  }
}

TEST(FitInput, NamesTheLineThatIsNotAPair) {
  std::istringstream in("# x y\n0 1\n1 2\n\n2 oops\n3 4\n");
  try {
    ReadFitPoints(in);
    FAIL() << "accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "line 5: expected two numbers, x and y");
  }
}

}  // namespace
}  // namespace rp::test
