/*
 * Clips pictures to the grid and moves the pen, leaving the pixels to the virtual DrawBlock and
 * Line.
 */
#include "Canvas.h"

#include <algorithm>

namespace rp {

void TCanvas::Draw(int x, int y, const TBitmap& picture) {
  if (picture.Empty()) return;
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + picture.Width(), Width());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + picture.Height(), Height());
  if (x0 >= x1 || y0 >= y1) return;
  // With x = -3, x0 is 0 and the block's left is 3: the first three columns are left out.
  const PixelBlock block{x0 - x, y0 - y, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  DrawBlock(static_cast<int>(x0), static_cast<int>(y0), picture, block);
}

void TCanvas::LineTo(int x, int y) {
  Line(penPos_, {x, y});
  penPos_ = {x, y};
}

}  // namespace rp
