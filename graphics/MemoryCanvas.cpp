/*
 * Draws into a row-major pixel array that is made, all white, by the first call that needs it.
 * Rectangles, lines and picture blocks write to that array, while text goes to a separate list and
 * leaves the pixels alone.
 */
#include "MemoryCanvas.h"

#include <algorithm>

#include "LineRaster.h"

namespace rp {

TMemoryCanvas::TMemoryCanvas(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

void TMemoryCanvas::Allocate() const {
  if (pixels_.empty()) pixels_.assign(static_cast<std::size_t>(width_) * height_, clWhite);
}

TColor TMemoryCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clInvalidColor;
  // Reading does not make the array: until then, a pixel inside the canvas is white.
  if (pixels_.empty()) return clWhite;
  return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void TMemoryCanvas::Plot(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Allocate();
  pixels_[static_cast<std::size_t>(y) * width_ + x] = c;
}

void TMemoryCanvas::Rectangle(int x1, int y1, int x2, int y2) {
  // Corners may come in either order: x from 2 to 5, or 5 to 2, covers columns 2 to 4, and equal x
  // values cover none.
  const int left = std::min(x1, x2), right = std::max(x1, x2) - 1;
  const int top = std::min(y1, y2), bottom = std::max(y1, y2) - 1;
  const int cx0 = std::max(left, 0), cx1 = std::min(right, width_ - 1);
  const int cy0 = std::max(top, 0), cy1 = std::min(bottom, height_ - 1);
  if (cx0 > cx1 || cy0 > cy1) return;
  Allocate();
  for (int y = cy0; y <= cy1; ++y) {
    TColor* row = pixels_.data() + static_cast<std::size_t>(y) * width_;
    if (y == top || y == bottom) {
      std::fill(row + cx0, row + cx1 + 1, PenColor());
      continue;
    }
    std::fill(row + cx0, row + cx1 + 1, BrushColor());
    // A side cut off by the canvas border gets no pen line, so the brush colour runs up to the
    // border there.
    if (left == cx0) row[cx0] = PenColor();
    if (right == cx1) row[cx1] = PenColor();
  }
}

void TMemoryCanvas::TextOut(int x, int y, const std::string& text) {
  texts_.push_back({x, y, text, BrushColor()});
}

void TMemoryCanvas::DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) {
  // Nothing is clipped here: the block must already lie inside the canvas.
  Allocate();
  picture.DecodeBlock(block, pixels_.data() + static_cast<std::size_t>(y) * width_ + x, width_);
}

void TMemoryCanvas::Line(TPoint from, TPoint to) {
  RasterLine(from, to, [&](int x, int y) { Plot(x, y, PenColor()); });
}

}  // namespace rp
