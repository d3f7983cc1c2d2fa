// The window's surfaces against the in-memory canvas: the same drawing must give the same pixels,
// so that what rowprofile writes is what the window shows.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "forms/Controls.h"
#include "graphics/MemoryCanvas.h"
#include "profile/ProfileCapture.h"
#include "profile/ProfileGraph.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

// The sizes must agree first, as the loops take their bounds from the memory canvas alone. Every
// differing pixel is counted, but only the first ten are printed, so a wholly wrong picture
// doesn't flood the log.
void ExpectSamePixels(TCanvas& gdi, const TMemoryCanvas& memory) {
  ASSERT_EQ(gdi.Width(), memory.Width());
  ASSERT_EQ(gdi.Height(), memory.Height());
  int differing = 0;
  for (int y = 0; y < memory.Height(); ++y)
    for (int x = 0; x < memory.Width(); ++x)
      if (gdi.Pixel(x, y) != memory.Pixel(x, y) && differing++ < 10)
        ADD_FAILURE() << "at " << x << "," << y << ": window 0x" << std::hex << gdi.Pixel(x, y)
                      << ", memory 0x" << memory.Pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST(GdiCanvas, LinesRectanglesAndPicturesMatchTheMemoryCanvas) {
  const TBitmap picture =
      BitmapFrom(Rgb24Bmp({{RGBColor(1, 2, 3), RGBColor(200, 100, 50)}, {clBlack, clWhite}}));
  auto draw = [&](TCanvas& c) {
    // At x = -1 the picture's left column falls outside the canvas, which tests the clipping.
    c.Draw(-1, 0, picture);
    c.Draw(70, 50, picture);
    c.SetPenColor(RGBColor(255, 0, 0));
    c.SetBrushColor(RGBColor(0, 0, 255));
    c.Rectangle(5, 5, 20, 12);
    // The second corner is above and left of the first (25 < 30, 26 < 30), so both canvases must
    // treat reversed corners alike.
    c.Rectangle(30, 30, 25, 26);
    c.SetPenColor(clBlack);
    // Lines in every octant and at the slopes where the tie rule decides.
    for (int i = 0; i < 64; ++i) {
      // At i = 8 the angle is 45 degrees and 30 * 0.707 rounds to 21, so the line ends at (61,
      // 61).
      const double a = i * 2 * std::numbers::pi / 64;
      c.MoveTo(40, 40);
      c.LineTo(40 + static_cast<int>(std::lround(30 * std::cos(a))),
               40 + static_cast<int>(std::lround(30 * std::sin(a))));
    }
    // In each pair one step is twice the other: going (2, 1), the middle point lies at y = 0.5,
    // exactly between two pixels.
    for (auto [dx, dy] : {std::pair{2, 1}, {1, 2}, {-2, 1}, {-1, -2}, {4, -2}, {-2, -4}, {6, 3}}) {
      c.MoveTo(10, 60);
      c.LineTo(10 + dx, 60 + dy);
    }
  };
  TImage image;
  image.Width = 80;
  image.Height = 72;
  TMemoryCanvas memory(80, 72);
  draw(image.Canvas());
  draw(memory);
  ExpectSamePixels(image.Canvas(), memory);
}

TEST(GdiCanvas, ProfileGraphMatchesTheMemoryCanvas) {
  // Fills the shared Profile with a jagged curve within 0 to 255: 0, 48, 170, 110 and so on.
  for (int x = 0; x < kProfileLength; ++x) Profile[x] = (x * x * 37 + x * 11) % 256;
  TImage image;
  image.Width = 353;
  image.Height = 273;
  TMemoryCanvas memory(353, 273);
  // These are the sizes Form1's stored description gives the form, as 353 by 273 is Image2's.
  DrawProfileGraph(image.Canvas(), 759, 375);
  DrawProfileGraph(memory, 759, 375);
  ExpectSamePixels(image.Canvas(), memory);
}

TEST(ImageSurface, MadeWhiteOnFirstReadAndKeepsItsSize) {
  TImage image;
  image.Width = 5;
  image.Height = 4;
  EXPECT_FALSE(image.HasSurface());
  EXPECT_EQ(image.Canvas().Width(), 5);
  EXPECT_FALSE(image.HasSurface());  // asking its size does not make it
  // Reading a pixel, here the last one inside, is what makes the surface.
  EXPECT_EQ(image.Canvas().Pixel(4, 3), clWhite);
  EXPECT_TRUE(image.HasSurface());
  EXPECT_EQ(image.Canvas().Pixel(5, 0), clInvalidColor);
  EXPECT_EQ(image.Canvas().Pixel(0, -1), clInvalidColor);
  // The surface keeps the size it was made with, so x = 6 stays outside it though the control is
  // now 50 wide.
  image.Width = 50;
  EXPECT_EQ(image.Canvas().Width(), 5);
  EXPECT_EQ(image.Canvas().Pixel(6, 0), clInvalidColor);
}

}  // namespace
}  // namespace rp::test
