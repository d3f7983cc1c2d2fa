#include "BmpSamples.h"

#include <string>
#include <vector>

#include "BmpDecode.h"
#include "Exceptions.h"

namespace rp {

TBmpSamples::TBmpSamples(std::shared_ptr<const TByteSource> file, const BmpDescription& description)
    : file_(std::move(file)), description_(description) {
  format_.width = description.width;
  format_.height = description.height;
  format_.channels = 3;
  format_.maxValue = 255;
}

void TBmpSamples::ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  std::size_t pixels = 0;
  for (const TRowSpan& s : spans) pixels += static_cast<std::size_t>(s.width);
  // All spans are decoded at once, so that an RLE stream is walked once for them.
  std::vector<TColor> colours(pixels);
  std::vector<TRowWindow> windows;
  windows.reserve(spans.size());
  TColor* next = colours.data();
  for (const TRowSpan& s : spans) {
    windows.push_back({s.row, s.left, s.width, next});
    next += s.width;
  }
  std::int64_t cutRow;
  {
    const std::lock_guard<std::mutex> lock(walked_);
    cutRow = DecodeBmpRows(description_, *file_, windows, &checkpoints_);
  }
  for (const TColor c : colours) {
    *out++ = c & 0xFF;
    *out++ = (c >> 8) & 0xFF;
    *out++ = (c >> 16) & 0xFF;
  }
  // A picture's own samples are all there or the read fails, as the other formats' readers do;
  // a surface shows what is missing as black.
  if (cutRow >= 0)
    throw EPictureCutShort("BMP: the file ends before row " + std::to_string(cutRow) +
                           " is complete");
}

}  // namespace rp
