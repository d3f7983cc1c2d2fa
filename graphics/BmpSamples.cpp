#include "BmpSamples.h"

#include <vector>

#include "BmpDecode.h"

namespace rp {

TBmpSamples::TBmpSamples(std::shared_ptr<const TByteSource> file, const BmpDescription& description)
    : file_(std::move(file)), description_(description) {
  format_.width = description.width;
  format_.height = description.height;
  format_.channels = 3;
  format_.maxValue = 255;
}

void TBmpSamples::ReadSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const {
  std::vector<TColor> row;
  for (const TRowSpan& s : spans) {
    row.resize(static_cast<std::size_t>(s.width));
    DecodeBmpBlock(description_, *file_, {s.left, s.row, static_cast<int>(s.width), 1}, row.data(),
                   static_cast<std::ptrdiff_t>(s.width));
    for (const TColor c : row) {
      *out++ = c & 0xFF;
      *out++ = (c >> 8) & 0xFF;
      *out++ = (c >> 16) & 0xFF;
    }
  }
}

}  // namespace rp
