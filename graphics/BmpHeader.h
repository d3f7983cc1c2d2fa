// The headers of a BMP file parsed once into one plain, validated description. The pixel
// decoders work from this description alone and never look at the header bytes again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Color.h"

namespace rp {

enum class BmpEncoding {
  kIndexed,    // 1, 2, 4 or 8 bits per pixel, through the colour table
  kBitfields,  // 16 or 32 bits per pixel, channels selected by masks
  kRgb24,      // 24 bits per pixel, blue, green, red
  kRle8,
  kRle4,
};

// One colour channel of a bitfields pixel: (pixel & mask) >> shift, scaled from 0..max to 0..255.
struct BmpChannel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;  // 0 when the mask is empty: the channel is always 0
};

struct BmpDescription {
  std::int64_t width = 0;   // pixels, >= 0
  std::int64_t height = 0;  // pixels, >= 0
  bool topDown = false;     // the first stored row is the top row
  int bitCount = 0;
  BmpEncoding encoding = BmpEncoding::kRgb24;
  std::array<BmpChannel, 3> channels{};  // red, green, blue
  // Every index is safe: entries beyond the file's colour table are black.
  std::array<TColor, 256> palette{};
  std::uint64_t pixelOffset = 0;  // where the pixel data starts in the file
  std::uint64_t stride = 0;       // bytes per stored row of an uncompressed picture

  bool Empty() const { return width == 0 || height == 0; }
};

// The headers and colour table lie within this many bytes from the start of the file (a file
// header, the largest info header, a full table of 4-byte entries); the parser reads no further.
inline constexpr std::size_t kBmpHeaderMaxBytes = 14 + 124 + 256 * 4;

// Parses and validates the headers and colour table of a BMP file from its first bytes: `size`
// bytes, the whole file or at least kBmpHeaderMaxBytes of it.
// Throws EReadError when the file ends inside them, EInvalidGraphic when they do not describe
// a bitmap. A file of length 0 is not a BMP file; callers treat it as an empty picture.
BmpDescription ParseBmpHeader(const std::uint8_t* data, std::size_t size);

}  // namespace rp
