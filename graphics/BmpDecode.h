// Pixel decoders for the encodings a BmpDescription names. Only the requested block is decoded,
// and memory use does not depend on the declared picture size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "BmpHeader.h"
#include "Color.h"

namespace rp {

// A block of a picture: `width` x `height` pixels whose top-left is (left, top).
struct PixelBlock {
  std::int64_t left = 0;
  std::int64_t top = 0;
  int width = 0;
  int height = 0;
};

// Told which bytes of the file a decoder is done with, so that a mapped file can let their pages
// go: memory then stays at what a row needs, however large the picture.
using ReleaseBytes = std::function<void(std::uint64_t begin, std::uint64_t end)>;

// Decodes `block`, which must lie inside the picture, into `out` (row after row, `outStride`
// colours apart). Pixels whose bytes the file does not hold, and palette indices beyond the
// colour table, come out black.
void DecodeBmpBlock(const BmpDescription& d, const std::uint8_t* data, std::size_t size,
                    const PixelBlock& block, TColor* out, std::ptrdiff_t outStride,
                    const ReleaseBytes& release = {});

}  // namespace rp
