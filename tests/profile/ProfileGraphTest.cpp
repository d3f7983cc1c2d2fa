// The profile graph on a surface of the graph's size: where the line runs, what stays white, and
// what the clearing rectangle leaves alone.
#include <gtest/gtest.h>

#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"
#include "profile/ProfileGraph.h"

namespace rp::test {
namespace {

constexpr int kGraphW = 353, kGraphH = 273, kFormW = 759, kFormH = 375;

std::vector<int> BlackRows(const TMemoryCanvas& c, int x) {
  std::vector<int> rows;
  for (int y = 0; y < c.Height(); ++y)
    if (c.Pixel(x, y) == clBlack)
      rows.push_back(y);
    else if (c.Pixel(x, y) != clWhite)
      ADD_FAILURE() << "colour at " << x << "," << y;
  return rows;
}

TEST(ProfileGraph, ConstantProfilesDrawOneRow) {
  for (auto [value, row] :
       {std::pair{0.0, 256}, {255.0, 1}, {100.0, 156}, {0.5, 256}, {1.5, 254}}) {
    Profile.fill(value);
    TMemoryCanvas c(kGraphW, kGraphH);
    DrawProfileGraph(c, kFormW, kFormH);
    for (int x = 0; x < kGraphW; ++x) ASSERT_EQ(BlackRows(c, x), std::vector<int>{row}) << x;
  }
}

TEST(ProfileGraph, LineRunsThroughEveryVisibleVertex) {
  for (int x = 0; x < kProfileLength; ++x) Profile[x] = (x * 37) % 256;
  TMemoryCanvas c(kGraphW, kGraphH);
  DrawProfileGraph(c, kFormW, kFormH);
  for (int x = 0; x < kGraphW; ++x) {
    const auto rows = BlackRows(c, x);
    const int at = 256 - static_cast<int>(Profile[x]);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(std::find(rows.begin(), rows.end(), at), rows.end()) << "vertex " << x;
    // A column holds only the pixels of the segments that meet it.
    const int lo = std::min({at, x > 0 ? 256 - static_cast<int>(Profile[x - 1]) : at,
                             256 - static_cast<int>(Profile[x + 1])});
    const int hi = std::max({at, x > 0 ? 256 - static_cast<int>(Profile[x - 1]) : at,
                             256 - static_cast<int>(Profile[x + 1])});
    EXPECT_GE(rows.front(), lo) << x;
    EXPECT_LE(rows.back(), hi) << x;
  }
  EXPECT_EQ(BlackRows(c, 0).back(), 256);  // the line starts at the first vertex
}

TEST(ProfileGraph, ClearsOnlyTheFormSizedRectangle) {
  Profile.fill(255);
  TMemoryCanvas c(kGraphW, kGraphH);
  c.SetBrushColor(RGBColor(0, 255, 0));
  c.Rectangle(0, 0, kGraphW, kGraphH);
  DrawProfileGraph(c, 100, 50);
  EXPECT_EQ(c.Pixel(98, 48), clWhite);
  EXPECT_EQ(c.Pixel(99, 49), clWhite);  // the outline, in the white pen
  EXPECT_EQ(c.Pixel(100, 10), RGBColor(0, 255, 0));
  EXPECT_EQ(c.Pixel(10, 50), RGBColor(0, 255, 0));
  EXPECT_EQ(c.Pixel(200, 1), clBlack);  // the line is not clipped to the rectangle
  EXPECT_EQ(c.PenColor(), clBlack);
  EXPECT_EQ(c.BrushColor(), clWhite);
}

TEST(ProfileGraph, RoundsHalvesToEven) {
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},  {2.5, 2},  {254.5, 254},
                                             {2.49, 2},  {2.51, 3}, {-0.5, 0}, {-1.5, -2},
                                             {255, 255}, {7.0, 7.0}};
  for (auto [in, out] : cases) EXPECT_EQ(RoundHalfEven(in), out) << in;
}

}  // namespace
}  // namespace rp::test
