#include "BmpDecode.h"

#include <algorithm>

namespace rp {
namespace {

std::uint8_t ScaleChannel(std::uint32_t pixel, const BmpChannel& c) {
  const std::uint32_t v = (pixel & c.mask) >> c.shift;
  if (c.max == 255) return static_cast<std::uint8_t>(v);
  if (c.max == 0) return 0;
  // round(v * 255 / max), halves rounded up
  return static_cast<std::uint8_t>((2 * std::uint64_t{v} * 255 + c.max) /
                                   (2 * std::uint64_t{c.max}));
}

// Decodes `count` whole pixels of one stored row, starting at pixel `x`.
void DecodeRowPixels(const BmpDescription& d, const std::uint8_t* row, std::uint64_t x, int count,
                     TColor* dst) {
  switch (d.encoding) {
    case BmpEncoding::kIndexed: {
      const unsigned bits = static_cast<unsigned>(d.bitCount), mask = (1u << bits) - 1;
      for (int i = 0; i < count; ++i) {
        const std::uint64_t firstBit = (x + i) * bits;
        const unsigned shift = 8 - bits - static_cast<unsigned>(firstBit % 8);
        dst[i] = d.palette[(row[firstBit / 8] >> shift) & mask];
      }
      break;
    }
    case BmpEncoding::kRgb24: {
      const std::uint8_t* p = row + x * 3;
      for (int i = 0; i < count; ++i, p += 3) dst[i] = RGBColor(p[2], p[1], p[0]);
      break;
    }
    case BmpEncoding::kBitfields: {
      const bool wide = d.bitCount == 32;
      const std::uint8_t* p = row + x * (wide ? 4 : 2);
      for (int i = 0; i < count; ++i, p += wide ? 4 : 2) {
        std::uint32_t v = p[0] | (std::uint32_t{p[1]} << 8);
        if (wide) v |= (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
        dst[i] = RGBColor(ScaleChannel(v, d.channels[0]), ScaleChannel(v, d.channels[1]),
                          ScaleChannel(v, d.channels[2]));
      }
      break;
    }
    default:
      std::fill(dst, dst + count, clBlack);
  }
}

// Uncompressed pictures: each output row is found directly from its stored row.
void DecodeRows(const BmpDescription& d, const std::uint8_t* data, std::size_t size,
                const PixelBlock& b, TColor* out, std::ptrdiff_t outStride,
                const ReleaseBytes& release) {
  const std::uint64_t available = size > d.pixelOffset ? size - d.pixelOffset : 0;
  const std::uint64_t rowsInFile = available / d.stride;  // rows stored whole
  const std::uint64_t bits = static_cast<std::uint64_t>(d.bitCount);
  const std::uint64_t left = static_cast<std::uint64_t>(b.left);
  for (int r = 0; r < b.height; ++r) {
    TColor* dst = out + r * outStride;
    const std::uint64_t y = static_cast<std::uint64_t>(b.top + r);
    const std::uint64_t storedRow = d.topDown ? y : static_cast<std::uint64_t>(d.height) - 1 - y;
    if (storedRow > rowsInFile || storedRow * d.stride >= available) {
      std::fill(dst, dst + b.width, clBlack);
      continue;
    }
    // Bytes of this row that the file holds; the last row may be cut short, and the pixels
    // whose bytes it does not hold are black.
    const std::uint64_t rowStart = d.pixelOffset + storedRow * d.stride;
    const std::uint64_t rowBytes = std::min<std::uint64_t>(d.stride, size - rowStart);
    const std::uint64_t wholePixels = rowBytes * 8 / bits;
    const int count = wholePixels <= left
                          ? 0
                          : static_cast<int>(std::min<std::uint64_t>(wholePixels - left, b.width));
    DecodeRowPixels(d, data + rowStart, left, count, dst);
    std::fill(dst + count, dst + b.width, clBlack);
    if (release) release(rowStart, rowStart + rowBytes);
  }
}

// RLE4 and RLE8: the stream is walked once, bottom row first, and only pixels inside the block
// are kept. Work is bounded by the file's length plus the block's size, whatever the runs claim.
class RleWalker {
 public:
  RleWalker(const BmpDescription& d, const PixelBlock& b, TColor* out, std::ptrdiff_t outStride)
      : d_(d), b_(b), out_(out), outStride_(outStride) {
    SetRow();
  }

  // Walks the stream, handing every 256 KiB read to `release`.
  void Walk(const std::uint8_t* data, std::size_t size, const ReleaseBytes& release) {
    constexpr std::uint64_t kReleaseChunk = 256 << 10;
    std::uint64_t released = d_.pixelOffset;
    struct Flush {
      const ReleaseBytes& release;
      std::uint64_t& released;
      const std::uint64_t& pos;
      ~Flush() {
        if (release && pos > released) release(released, pos);
      }
    };
    std::uint64_t pos = d_.pixelOffset;
    Flush flush{release, released, pos};
    WalkFrom(data, size, pos, [&] {
      if (release && pos - released >= kReleaseChunk) {
        release(released, pos);
        released = pos;
      }
    });
  }

 private:
  template <typename Progress>
  void WalkFrom(const std::uint8_t* data, std::size_t size, std::uint64_t& pos, Progress progress) {
    const bool rle4 = d_.encoding == BmpEncoding::kRle4;
    // Stored rows above the block's top row need not be read.
    const std::uint64_t lastRow = static_cast<std::uint64_t>(d_.height - 1 - b_.top);
    while (pos + 2 <= size && y_ <= lastRow) {
      progress();
      if (row_ == nullptr) {
        // A row the block does not show: only its length in codes matters, up to the escape
        // that ends it.
        while (pos + 2 <= size && data[pos] != 0) {
          x_ += data[pos];
          pos += 2;
        }
        if (pos + 2 > size) return;
      }
      const std::uint8_t count = data[pos], value = data[pos + 1];
      pos += 2;
      if (count > 0) {  // encoded run: `count` pixels of one byte (RLE4: two alternating nibbles)
        if (rle4)
          Run(count, value >> 4, value & 0x0F);
        else
          Run(count, value, value);
        continue;
      }
      switch (value) {
        case 0:  // end of line
          x_ = 0;
          ++y_;
          SetRow();
          break;
        case 1:  // end of bitmap
          return;
        case 2:  // delta: move right and up
          if (pos + 2 > size) return;
          x_ += data[pos];
          y_ += data[pos + 1];
          SetRow();
          pos += 2;
          break;
        default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
          const std::uint64_t bytes = rle4 ? (value + 1) / 2 : value;
          for (std::uint64_t i = 0; row_ != nullptr && i < value; ++i) {
            const std::uint64_t at = pos + (rle4 ? i / 2 : i);
            if (at >= size) return;
            const std::uint8_t v = rle4 ? (i % 2 == 0 ? data[at] >> 4 : data[at] & 0x0F) : data[at];
            Put(x_ + i, v);
          }
          x_ += value;
          pos += (bytes + 1) / 2 * 2;
        }
      }
    }
  }

  // Points row_ at the output row of the current stored row, or at nothing when the block does
  // not show it, so that rows outside the block cost one step per code.
  void SetRow() {
    const std::uint64_t top = static_cast<std::uint64_t>(b_.top);
    const std::uint64_t height = static_cast<std::uint64_t>(d_.height);
    row_ = nullptr;
    if (y_ >= height) return;
    const std::uint64_t rowFromTop = height - 1 - y_;
    if (rowFromTop >= top && rowFromTop < top + b_.height)
      row_ = out_ + static_cast<std::ptrdiff_t>(rowFromTop - top) * outStride_;
  }

  // Writes the pixels of an encoded run that fall inside the block.
  void Run(std::uint64_t count, std::uint8_t even, std::uint8_t odd) {
    if (row_ != nullptr) {
      const std::uint64_t left = static_cast<std::uint64_t>(b_.left);
      const std::uint64_t from = std::max<std::uint64_t>(x_, left);
      const std::uint64_t to = std::min<std::uint64_t>(x_ + count, left + b_.width);
      for (std::uint64_t x = from; x < to; ++x)
        row_[x - left] = d_.palette[(x - x_) % 2 == 0 ? even : odd];
    }
    x_ += count;
  }

  void Put(std::uint64_t x, std::uint8_t index) {
    const std::uint64_t left = static_cast<std::uint64_t>(b_.left);
    if (row_ == nullptr || x < left || x >= left + b_.width) return;
    row_[x - left] = d_.palette[index];
  }

  const BmpDescription& d_;
  const PixelBlock& b_;
  TColor* out_;
  std::ptrdiff_t outStride_;
  std::uint64_t x_ = 0;
  std::uint64_t y_ = 0;  // stored row, 0 at the bottom
  TColor* row_ = nullptr;
};

}  // namespace

void DecodeBmpBlock(const BmpDescription& d, const std::uint8_t* data, std::size_t size,
                    const PixelBlock& block, TColor* out, std::ptrdiff_t outStride,
                    const ReleaseBytes& release) {
  if (block.width <= 0 || block.height <= 0) return;
  if (d.encoding == BmpEncoding::kRle4 || d.encoding == BmpEncoding::kRle8) {
    for (int r = 0; r < block.height; ++r)
      std::fill(out + r * outStride, out + r * outStride + block.width, clBlack);
    RleWalker(d, block, out, outStride).Walk(data, size, release);
  } else {
    DecodeRows(d, data, size, block, out, outStride, release);
  }
}

}  // namespace rp
