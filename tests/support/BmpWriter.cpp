/*
 * Turns declared header fields, colours and pixel rows into the bytes of a BMP, and loads such
 * bytes back as pixels. Rows are padded and ordered first, then placed behind the header and
 * colour table. Header values go in as given, even when they contradict the pixel data, so
 * malformed pictures can be made too. The remaining helpers put bytes on disk and own a scratch
 * directory.
 */
#include "BmpWriter.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include "graphics/MemoryCanvas.h"

namespace rp::test {
namespace {

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

}  // namespace

Bytes BuildBmp(const BmpFields& s) {
  // Fields are written into room for the largest header they may fall in, then the header is
  // cut to its declared size (keeping at least the size field itself).
  Bytes b(14 + std::max<std::uint32_t>(s.headerSize, 64), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 14, s.headerSize);
  const std::size_t h = 14;
  if (s.headerSize == 12) {
    Put16(b, h + 4, static_cast<std::uint32_t>(s.width));
    Put16(b, h + 6, static_cast<std::uint32_t>(s.height));
    Put16(b, h + 8, 1);
    Put16(b, h + 10, s.bitCount);
  } else {
    auto field = [&](std::size_t at, std::uint32_t v) {
      // A value that would cross the declared end is dropped: with a 16-byte header, the field at
      // 16 would end at 20 and is left out.
      if (at + 4 <= s.headerSize) Put32(b, h + at, v);
    };
    Put32(b, h + 4, static_cast<std::uint32_t>(s.width));
    Put32(b, h + 8, static_cast<std::uint32_t>(s.height));
    Put16(b, h + 12, 1);
    Put16(b, h + 14, s.bitCount);
    field(16, s.compression);
    field(20, static_cast<std::uint32_t>(s.pixels.size()));
    field(32, s.colorsUsed);
    // 52 bytes hold three masks, at 40, 44 and 48; a 56-byte header has room for a fourth.
    if (s.headerSize >= 52)
      for (std::size_t i = 0; i < s.masks.size() && 40 + 4 * i + 4 <= s.headerSize; ++i)
        Put32(b, h + 40 + 4 * i, s.masks[i]);
  }
  b.resize(14 + std::max<std::uint32_t>(s.headerSize, 4));
  if (s.headerSize == 40)
    for (std::uint32_t m : s.masks) {
      b.resize(b.size() + 4);
      Put32(b, b.size() - 4, m);
    }
  for (TColor c : s.palette) {
    // TColor keeps red in its low byte, while BMP stores blue first.
    b.push_back((c >> 16) & 0xFF);
    b.push_back((c >> 8) & 0xFF);
    b.push_back(c & 0xFF);
    if (s.headerSize != 12) b.push_back(0);
  }
  const std::uint32_t offset = s.dataOffset.value_or(static_cast<std::uint32_t>(b.size()));
  Put32(b, 10, offset);
  // An offset past the headers leaves a zero-filled gap. A smaller one moves nothing, so the field
  // then points into the headers.
  if (b.size() < offset) b.resize(offset, 0);
  b.insert(b.end(), s.pixels.begin(), s.pixels.end());
  Put32(b, 2, static_cast<std::uint32_t>(b.size()));
  return b;
}

Bytes StoreRows(const std::vector<Bytes>& rows, bool topDown) {
  Bytes out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Bytes& row = rows[topDown ? i : rows.size() - 1 - i];
    out.insert(out.end(), row.begin(), row.end());
    // A 3-byte row gets one byte of padding; the outer % 4 turns 4 into 0 for a row that already
    // fits.
    out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
  }
  return out;
}

Bytes Rgb24Bmp(const std::vector<std::vector<TColor>>& rows) {
  std::vector<Bytes> stored;
  for (const auto& row : rows) {
    Bytes r;
    for (TColor c : row)
      r.insert(r.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    stored.push_back(r);
  }
  BmpFields s;
  // Width comes from the first row, so the rows must be of equal length.
  s.width = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
  s.height = static_cast<std::int32_t>(rows.size());
  s.pixels = StoreRows(stored);
  return BuildBmp(s);
}

TBitmap BitmapFrom(const Bytes& bytes) {
  auto owner = std::make_shared<Bytes>(bytes);
  TBitmap bitmap;
  bitmap.LoadFromBytes(owner, owner->data(), owner->size());
  return bitmap;
}

std::vector<TColor> DecodeAll(const TBitmap& bitmap) {
  TMemoryCanvas canvas(static_cast<int>(bitmap.Width()), static_cast<int>(bitmap.Height()));
  canvas.Draw(0, 0, bitmap);
  return canvas.Pixels();
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("rp-test-" + std::to_string(rd()));
    // False means the name is taken, so another number is tried; other failures throw.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace rp::test
