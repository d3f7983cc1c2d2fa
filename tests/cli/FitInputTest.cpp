// The fit's input lines: separators, comments, numbers beyond a double's range, and what is not
// a pair.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cli/input/FitInput.h"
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
      // Below the smallest subnormal: IEEE rounding gives zero, or the subnormal nearest.
      {"1e-400 1", {0.0, 1}},
      {"-1e-400 1", {-0.0, 1}},
      {"2 4e-320", {2, 4e-320}},
      {"2.4703282292062328e-324 0", {4.9406564584124654e-324, 0}},
      {"2.4703282292062327e-324 0", {0.0, 0}},
      {"1.7976931348623158e308 0", {1.7976931348623157e308, 0}},
      // A plus sign, as data loggers write it.
      {"+1 +2.5", {1, 2.5}},
      {"+1e-400,+0.5e1", {0.0, 5}},
  };
  for (const auto& [line, xy] : good) {
    FitPoints p;
    ASSERT_EQ(ParseFitLine(line, p), "") << line;
    if (xy.empty()) {
      EXPECT_TRUE(p.X.empty()) << line;
      continue;
    }
    ASSERT_EQ(p.X.size(), 1u) << line;
    EXPECT_EQ(p.X[0], xy[0]) << line;
    EXPECT_EQ(std::signbit(p.X[0]), std::signbit(xy[0])) << line;
    if (std::isnan(xy[1]))
      EXPECT_TRUE(std::isnan(p.Y[0])) << line;
    else
      EXPECT_EQ(p.Y[0], xy[1]) << line;
  }
}

TEST(FitInput, SaysWhatIsWrongWithALine) {
  const std::string notAPair = "expected two numbers, x and y";
  const std::pair<std::string, std::string> bad[] = {
      {"1", notAPair},
      {"1 2 3", notAPair},
      {"a b", notAPair},
      {"1,,2", notAPair},
      {"1 2x", notAPair},
      {"1x 2", notAPair},
      {",1 2", notAPair},
      {"1 2,", notAPair},
      {"1e400x 2", notAPair},
      {"+-1 2", notAPair},
      {"++1 2", notAPair},
      {"+ 1 2", notAPair},
      {"1 +", notAPair},
      {"+1e400 2", "+1e400 is outside the range of a double"},
      // from_chars takes these; they are not decimal numbers.
      {"inf 1", "inf is not a decimal number"},
      {"1 -infinity", "-infinity is not a decimal number"},
      {"+nan 1", "+nan is not a decimal number"},
      {"1,nan(123)", "nan(123) is not a decimal number"},
      {"INF 1", "INF is not a decimal number"},
      {"infx 1", notAPair},
      {"1e400 1", "1e400 is outside the range of a double"},
      {"0, -1.5e400", "-1.5e400 is outside the range of a double"},
      {"1.7976931348623159e308 0", "1.7976931348623159e308 is outside the range of a double"},
      {"1" + std::string(400, '0') + " 1",
       "1" + std::string(39, '0') + "... is outside the range of a double"},
  };
  for (const auto& [line, problem] : bad) {
    FitPoints p;
    EXPECT_EQ(ParseFitLine(line, p), problem) << line;
    EXPECT_TRUE(p.X.empty()) << line;
  }
}

TEST(FitInput, NamesTheLineOfTheFirstProblem) {
  const std::pair<std::string, std::string> cases[] = {
      {"# x y\n0 1\n1 2\n\n2 oops\n3 4\n", "line 5: expected two numbers, x and y"},
      {"0 1\n1e-400 2\n3 1e400\n", "line 3: 1e400 is outside the range of a double"},
      {"0 1\n1 2\n2 inf\n", "line 3: inf is not a decimal number"},
  };
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    try {
      ReadFitPoints(in);
      ADD_FAILURE() << "accepted " << text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// However the input arrives, in one piece or byte by byte, the points and the line named in an
// error are the same.
TEST(FitInput, PiecesOfAnySizeReadAlike) {
  const std::string texts[] = {
      "# x y\r\n0 1\r\n\r\n1,\t2 # two\n2   5\n3 10",  // the last line has no line break
      "0 1\n1 2\n  # note\n2 x\n3 4\n",
  };
  for (const std::string& text : texts) {
    std::string whole;
    FitPoints expected;
    try {
      std::istringstream in(text);
      expected = ReadFitPoints(in);
    } catch (const Exception& e) {
      whole = e.Message();
    }
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
      std::string message;
      FitPoints points;
      try {
        TFitReader reader;
        for (std::size_t at = 0; at < text.size(); at += piece)
          reader.Feed(std::string_view(text).substr(at, piece));
        points = reader.Finish();
      } catch (const Exception& e) {
        message = e.Message();
      }
      EXPECT_EQ(message, whole) << piece;
      EXPECT_EQ(points.X, expected.X) << piece;
      EXPECT_EQ(points.Y, expected.Y) << piece;
    }
  }
  std::istringstream last(texts[0]);
  EXPECT_EQ(ReadFitPoints(last).Y, (std::vector<double>{1, 2, 5, 10}));
}

// Handed on a block at a time, the points are those kept whole, in order, in blocks of
// kBlock and the rest at the end; a block needs no more than its own points.
TEST(FitInput, BlocksHandedOnInOrder) {
  std::string text;
  const std::size_t n = 2 * TFitReader::kBlock + 17;
  for (std::size_t i = 0; i < n; ++i)
    text += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  std::vector<std::size_t> sizes;
  FitPoints all;
  TFitReader reader([&](FitPoints& block) {
    sizes.push_back(block.X.size());
    all.X.insert(all.X.end(), block.X.begin(), block.X.end());
    all.Y.insert(all.Y.end(), block.Y.begin(), block.Y.end());
  });
  for (std::size_t at = 0; at < text.size(); at += 1000)
    reader.Feed(std::string_view(text).substr(at, 1000));
  EXPECT_TRUE(reader.Finish().X.empty());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{TFitReader::kBlock, TFitReader::kBlock, 17}));
  std::istringstream in(text);
  const FitPoints kept = ReadFitPoints(in);
  EXPECT_EQ(all.X, kept.X);
  EXPECT_EQ(all.Y, kept.Y);
}

// What a line holds is kept only as far as it can be two numbers: white space and comments of
// any length cost nothing, and a line that runs on is refused as soon as it is too long, so a
// file of one huge line is not held in memory.
TEST(FitInput, LongLines) {
  const std::string spaces(3'000'000, ' '), comment(3'000'000, 'c'), digits(3'000'000, '1');
  const std::pair<std::string, std::string> cases[] = {
      {"0 1\n" + spaces + "1" + spaces + "2" + spaces + "#" + comment + "\n2 5\n", ""},
      {"0 1\n1 2\n" + digits + " 3\n", "line 3: too long to be two numbers"},
      {"0 1\n1 " + digits, "line 2: too long to be two numbers"},
  };
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    try {
      EXPECT_EQ(ReadFitPoints(in).X, (std::vector<double>{0, 1, 2}));
      EXPECT_EQ(message, "");
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

}  // namespace
}  // namespace rp::test
