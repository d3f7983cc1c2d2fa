/*
 * Reads one row of pixels and the probe's readout back from a drawn picture, on a canvas that may
 * store just a few rows. CapturedRows picks the rows, TRowsCanvas keeps them, and CaptureRow draws
 * through ShowAndSample before it reads. A row missing from that list makes Pixel throw, so the
 * list must cover whatever the drawing code samples.
 */
#include "RowCapture.h"

#include <algorithm>
#include <stdexcept>

#include "graphics/Bitmap.h"
#include "graphics/MemoryCanvas.h"
#include "pictures/LoadPicture.h"

namespace rp {

TRowProfile CaptureRow(const std::string& path, int row, TCanvas& pictureSurface) {
  TMemoryCanvas formSurface(kClientWidth, kClientHeight);  // only written text: costs nothing
  // As the window's capture does, with every format rowprofile reads.
  PictureFileName = path;
  const TBitmap picture = LoadPicture(path);
  ShowAndSample(picture, pictureSurface, formSurface);
  TRowProfile r;
  for (int x = 0; x < kProfileLength; ++x) r.intensity[x] = Intensity(pictureSurface.Pixel(x, row));
  // The readout is the last text on the form surface, so ShowAndSample must have written it by
  // now.
  r.probe = formSurface.TextWrites().back().text;
  return r;
}

std::vector<int> CapturedRows(int row) {
  std::vector<int> rows{row, kProfileRow, kProbePixel.y};
  std::sort(rows.begin(), rows.end());
  // With row 150 the sorted list 150, 150, 160 becomes 150, 160.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

TRowsCanvas::TRowsCanvas(int width, int height, std::vector<int> rows)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), rows_(std::move(rows)) {
  std::sort(rows_.begin(), rows_.end());
  rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
  // pixels_[i] belongs to rows_[i], so duplicates must be gone before this is sized.
  pixels_.assign(rows_.size(), std::vector<TColor>(static_cast<std::size_t>(width_), clWhite));
}

TColor TRowsCanvas::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clInvalidColor;
  const auto kept = std::lower_bound(rows_.begin(), rows_.end(), y);
  if (kept == rows_.end() || *kept != y) throw std::logic_error("a row the canvas does not keep");
  return pixels_[static_cast<std::size_t>(kept - rows_.begin())][static_cast<std::size_t>(x)];
}

void TRowsCanvas::DrawBlock(int x, int y, const TBitmap& picture, const PixelBlock& block) {
  // Kept rows close to one another are decoded as one block: a compressed picture's stream is
  // then walked once for them (rows 150 and 160 of the default capture), not once a row.
  constexpr int kJoin = 16;
  std::vector<TColor> span;
  for (std::size_t i = 0; i < rows_.size();) {
    const int first = rows_[i];
    if (first < y || first >= y + block.height) {
      ++i;
      continue;
    }
    // The gap is measured from the previous row, not the first: 150, 160, 170 join into one block
    // of 21 rows.
    std::size_t j = i + 1;
    while (j < rows_.size() && rows_[j] < y + block.height && rows_[j] - rows_[j - 1] <= kJoin) ++j;
    const int last = rows_[j - 1];
    if (first == last) {
      // A lone row is decoded straight into its storage, so x + block.width must not exceed
      // width_.
      picture.DecodeBlock({block.left, block.top + (first - y), block.width, 1},
                          pixels_[i].data() + x, width_);
    } else {
      span.resize(static_cast<std::size_t>(last - first + 1) * block.width);
      picture.DecodeBlock({block.left, block.top + (first - y), block.width, last - first + 1},
                          span.data(), block.width);
      // The rows between the kept ones were decoded too; only the kept ones are copied out of
      // span.
      for (std::size_t k = i; k < j; ++k)
        std::copy_n(span.data() + static_cast<std::size_t>(rows_[k] - first) * block.width,
                    block.width, pixels_[k].data() + x);
    }
    i = j;
  }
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
