#include "BmpSamples.h"

#include <algorithm>
#include <string>
#include <vector>

#include <array>

#include "BmpDecode.h"
#include "Exceptions.h"
#include "PictureFile.h"

namespace rp {

TBmpSamples::TBmpSamples(std::shared_ptr<const TByteSource> file, const BmpDescription& description)
    : file_(std::move(file)), description_(description) {
  format_.width = description.width;
  format_.height = description.height;
  format_.channels = 3;
  format_.maxValue = 255;
  const bool indexed = description.encoding == BmpEncoding::kIndexed ||
                       description.encoding == BmpEncoding::kRle8 ||
                       description.encoding == BmpEncoding::kRle4;
  format_.greyColours =
      indexed && std::all_of(description.palette.begin(), description.palette.end(), [](TColor c) {
        return (c & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c >> 16 & 0xFF);
      });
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

std::optional<BmpDescription> ReadBmpHeaders(const TPictureFile& file) {
  std::array<std::uint8_t, kBmpHeaderMaxBytes> head;
  bool failed = false;
  const std::size_t size = file.ReadAt(0, head.data(), head.size(), failed);
  // The headers must be read; a read that fails there fails the load as a file cut short does.
  if (failed) throw EReadError();
  if (size == 0) return std::nullopt;
  const BmpDescription d = ParseBmpHeader(head.data(), size);
  // A stream is read no further than the picture reaches.
  const std::uint64_t width = d.Empty() ? 0 : static_cast<std::uint64_t>(d.width);
  file.LimitStream(BmpPictureBytes(d), width, d.Empty() ? 0 : static_cast<std::uint64_t>(d.height));
  return d;
}

std::shared_ptr<const TSampleSource> OpenBmpSamples(std::shared_ptr<const TPictureFile> file) {
  const std::optional<BmpDescription> d = ReadBmpHeaders(*file);
  if (!d) return std::make_shared<TBmpSamples>();
  return std::make_shared<TBmpSamples>(std::move(file), *d);
}

}  // namespace rp
