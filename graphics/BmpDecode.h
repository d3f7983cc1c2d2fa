// Pixel decoders for the encodings a BmpDescription names. Only the requested block is decoded,
// reading from the file only the bytes it needs, and memory use does not depend on the declared
// picture size or on the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "BmpHeader.h"
#include "ByteSource.h"
#include "Color.h"

namespace rp {

// A block of a picture: `width` x `height` pixels whose top-left is (left, top).
struct PixelBlock {
  std::int64_t left = 0;
  std::int64_t top = 0;
  int width = 0;
  int height = 0;
};

// Decodes `block`, which must lie inside the picture, into `out` (row after row, `outStride`
// colours apart), reading the picture's bytes from `file`. Pixels whose bytes the file does not
// hold, because it is short or a read of it fails, and palette indices beyond the colour table
// come out black. Uncompressed pictures read the part of each shown row that the block covers;
// RLE pictures read the stream in fixed-size chunks, once, up to the block's top row.
void DecodeBmpBlock(const BmpDescription& d, const TByteSource& file, const PixelBlock& block,
                    TColor* out, std::ptrdiff_t outStride);

// A window of one row to decode: `width` pixels of shown row `row` (0 at the top) from column
// `left`, into `out`.
struct TRowWindow {
  std::int64_t row = 0;
  std::int64_t left = 0;
  std::int64_t width = 0;
  TColor* out = nullptr;
};

// Decodes windows that lie inside the picture, their rows strictly increasing, with the rules of
// DecodeBmpBlock. Uncompressed pictures read the bytes of each window, those close together in
// one read; RLE pictures walk the stream once for all of them, up to the top row of the first.
void DecodeBmpRows(const BmpDescription& d, const TByteSource& file,
                   std::span<const TRowWindow> windows);

}  // namespace rp
