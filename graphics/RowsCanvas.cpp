#include "RowsCanvas.h"

#include <algorithm>
#include <stdexcept>

namespace rp {

TRowsCanvas::TRowsCanvas(int width, int height, std::vector<int> rows)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), rows_(std::move(rows)) {
  std::sort(rows_.begin(), rows_.end());
  rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
  pixels_.assign(rows_.size(), std::vector<TColor>(static_cast<std::size_t>(width_), clWhite));
}

TColor TRowsCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clInvalidColor;
  const auto kept = std::lower_bound(rows_.begin(), rows_.end(), y);
  if (kept == rows_.end() || *kept != y) throw std::logic_error("a row the canvas does not keep");
  return pixels_[static_cast<std::size_t>(kept - rows_.begin())][static_cast<std::size_t>(x)];
}

void TRowsCanvas::DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) {
  // Only the kept rows are decoded, all in one pass: the bytes of those rows alone, and a
  // compressed picture's stream walked once for them, however far apart they are.
  std::vector<TRowWindow> windows;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] >= y && rows_[i] < y + block.height)
      windows.push_back(
          {block.top + (rows_[i] - y), block.left, block.width, pixels_[i].data() + x});
  picture.DecodeWindows(windows);
}

void TRowsCanvas::Rectangle(int, int, int, int) {
  throw std::logic_error("TRowsCanvas keeps pictures only");
}

void TRowsCanvas::TextOut(int, int, const std::string&) {
  throw std::logic_error("TRowsCanvas keeps pictures only");
}

void TRowsCanvas::Line(TPoint, TPoint) {
  throw std::logic_error("TRowsCanvas keeps pictures only");
}

}  // namespace rp
