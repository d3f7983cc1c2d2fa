// The in-memory canvas: clipping, pixel reads outside, GDI's rectangle and line conventions, and
// drawing a picture that decodes only what lands on the grid.
#include <gtest/gtest.h>

#include "graphics/MemoryCanvas.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

// Each test draws on a small new canvas and compares the result with expected values, mostly the
// whole grid as text, so a stray pixel fails as surely as a missing one. Colours and pen position
// persist on a canvas between calls.
constexpr TColor kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0);

// The canvas as text: '.' white, '#' black, 'r' red, 'g' green, '?' anything else.
std::string Picture(const TMemoryCanvas& c) {
  std::string s;
  for (int y = 0; y < c.Height(); ++y) {
    for (int x = 0; x < c.Width(); ++x) {
      const TColor p = c.Pixel(x, y);
      // The newline after each row makes the string fix the canvas's width and height too.
      s += p == clWhite ? '.' : p == clBlack ? '#' : p == kRed ? 'r' : p == kGreen ? 'g' : '?';
    }
    s += '\n';
  }
  return s;
}

TEST(MemoryCanvas, StartsWhiteAndReadsInvalidOutside) {
  TMemoryCanvas c(3, 2);
  EXPECT_EQ(c.Pixel(0, 0), clWhite);
  EXPECT_EQ(c.Pixel(2, 1), clWhite);
  // Each of the first four points is one step past a different edge: 3 is the width and 2 the
  // height.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {1000000, 1000000}})
    EXPECT_EQ(c.Pixel(x, y), clInvalidColor) << x << "," << y;
}

TEST(MemoryCanvas, RectangleCoversAllButItsRightAndBottomEdges) {
  TMemoryCanvas c(5, 4);
  c.SetPenColor(kRed);
  c.SetBrushColor(kGreen);
  // Ordered, the corners span 0 to 4, so the outline runs along 0 and 3, the fill covers 1 and 2,
  // and column 4 stays white.
  c.Rectangle(4, 4, 0, 0);  // corners in either order
  EXPECT_EQ(Picture(c),
            "rrrr.\n"
            "rggr.\n"
            "rggr.\n"
            "rrrr.\n");
  c.SetPenColor(clBlack);
  // The brush is still green, so the fill replaces the red outline; a black pixel would mean the
  // outline had been clamped to the grid.
  c.Rectangle(-10, -10, 100, 100);  // clipped; the outline lies outside the grid
  EXPECT_EQ(Picture(c),
            "ggggg\n"
            "ggggg\n"
            "ggggg\n"
            "ggggg\n");
}

struct LineCase {
  TPoint from, to;
  std::string picture;
};

TEST(MemoryCanvas, LinesLeaveOutTheirEndPoint) {
  // From (0,0) to (3,2), x steps 0, 1, 2 and y rounds 0, 0.67, 1.33 to 0, 1, 1. From (0,2) to
  // (1,0), the halfway x of 0.5 stays in column 0.
  const LineCase cases[] = {
      {{0, 0}, {0, 0}, "....\n....\n....\n"},  {{0, 1}, {4, 1}, "....\n####\n....\n"},
      {{3, 1}, {-1, 1}, "....\n####\n....\n"}, {{0, 0}, {3, 2}, "#...\n.##.\n....\n"},
      {{1, 0}, {1, 3}, ".#..\n.#..\n.#..\n"},  {{0, 2}, {1, 0}, "....\n#...\n#...\n"},
  };
  for (const auto& lc : cases) {
    TMemoryCanvas c(4, 3);
    c.MoveTo(lc.from.x, lc.from.y);
    c.LineTo(lc.to.x, lc.to.y);
    EXPECT_EQ(Picture(c), lc.picture)
        << lc.from.x << "," << lc.from.y << " to " << lc.to.x << "," << lc.to.y;
    // The pen moves to the end point even though it is not painted, or lies off the grid as (-1,1)
    // does.
    EXPECT_EQ(c.PenPos().x, lc.to.x);
    EXPECT_EQ(c.PenPos().y, lc.to.y);
  }
}

TEST(MemoryCanvas, DrawsPicturesClippedAtAnyOffset) {
  const Bytes file = Rgb24Bmp({{kRed, kGreen, kRed}, {kGreen, kGreen, clBlack}});
  const TBitmap bitmap = BitmapFrom(file);
  // At (-1,-1) only the picture's bottom row from its second column on lands; 4 and -3 are the
  // first offsets that miss the grid entirely.
  const std::pair<TPoint, std::string> cases[] = {
      {{0, 0}, "rgr.\ngg#.\n....\n"},   {{2, 1}, "....\n..rg\n..gg\n"},
      {{-1, -1}, "g#..\n....\n....\n"}, {{4, 0}, "....\n....\n....\n"},
      {{-3, 0}, "....\n....\n....\n"},
  };
  for (const auto& [at, picture] : cases) {
    TMemoryCanvas c(4, 3);
    c.Draw(at.x, at.y, bitmap);
    EXPECT_EQ(Picture(c), picture) << at.x << "," << at.y;
  }
}

TEST(MemoryCanvas, RecordsTextWithItsCellColour) {
  TMemoryCanvas c(10, 10);
  c.SetBrushColor(kGreen);
  c.TextOut(3, 4, "42");
  // Asserted, since the next check indexes the first entry.
  ASSERT_EQ(c.TextWrites().size(), 1u);
  EXPECT_EQ(c.TextWrites()[0], (TTextWrite{3, 4, "42", kGreen}));
  EXPECT_EQ(c.Pixels(), TMemoryCanvas(10, 10).Pixels());  // no fonts: nothing is drawn
}

}  // namespace
}  // namespace rp::test
