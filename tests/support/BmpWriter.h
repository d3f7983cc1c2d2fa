// Builds BMP files byte by byte for tests, so that each case states the header fields it is about.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Color.h"

namespace rp::test {

using Bytes = std::vector<std::uint8_t>;

struct BmpFields {
  std::uint32_t headerSize = 40;  // 12 writes a core header; 16..64 an OS/2 2.x header
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top-down
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, or inside a 52-byte or larger one
  std::vector<TColor> palette;       // 3-byte entries after a core header, else 4-byte
  Bytes pixels;                      // the pixel data as stored
  std::optional<std::uint32_t> dataOffset;  // default: right after the colour table
};

Bytes BuildBmp(const BmpFields& fields);

// Stored rows for an uncompressed picture: `rows` are given top row first, each as the bytes of
// one row without padding; the result is padded to 4 bytes and stored bottom-up.
Bytes StoreRows(const std::vector<Bytes>& rows, bool topDown = false);

// A 24-bit picture of the given colours, rows top first.
Bytes Rgb24Bmp(const std::vector<std::vector<TColor>>& rows);

// A bitmap loaded from bytes in memory.
TBitmap BitmapFrom(const Bytes& bytes);

// All pixels of a loaded picture, rows top first, decoded through a canvas of its size.
std::vector<TColor> DecodeAll(const TBitmap& bitmap);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace rp::test
