// A picture loaded from a BMP file. Copies share the file's bytes; pixels are decoded only when
// a block of the picture is asked for, typically by a canvas drawing the visible part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "BmpDecode.h"
#include "Color.h"

namespace rp {

class TBitmap {
 public:
  TBitmap() = default;  // an empty picture

  // Replaces the picture with the one in the file; on failure the bitmap is left as it was.
  // Throws EFOpenError, EReadError or EInvalidGraphic. A file of length 0 gives an empty picture.
  void LoadFromFile(const std::string& path);
  // Makes this bitmap a copy of `source`, sharing its pixel data.
  void Assign(const TBitmap& source);

  std::int64_t Width() const;
  std::int64_t Height() const;
  bool Empty() const;

  // Decodes a block that lies inside the picture into `out` (see DecodeBmpBlock).
  void DecodeBlock(const PixelBlock& block, TColor* out, std::ptrdiff_t outStride) const;

  // Loads from bytes in memory, for callers that already hold a file's contents. `release`, if
  // given, is told which bytes decoding is done with.
  void LoadFromBytes(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size,
                     ReleaseBytes release = {});

 private:
  struct Picture;
  std::shared_ptr<const Picture> picture_;
};

}  // namespace rp
