// Writes a seed corpus of tiny pictures, one per header variant, depth and encoding, into DIR.
// Usage: make_fuzz_seeds DIR
#include <cstdio>
#include <string>

#include "support/BmpWriter.h"

using namespace rp;
using namespace rp::test;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  int n = 0;
  auto save = [&](const BmpFields& s) {
    WriteFile(dir + "/seed-" + std::to_string(n++) + ".bmp", BuildBmp(s));
  };
  const std::vector<TColor> pal = {clBlack, clWhite, RGBColor(255, 0, 0), RGBColor(0, 0, 255)};
  for (std::uint32_t header : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
    for (int bits : {1, 2, 4, 8, 16, 24, 32}) {
      BmpFields s;
      s.headerSize = header;
      s.width = 5;
      // A negative height means rows stored top down; the 12-byte header's 16-bit size fields are
      // unsigned, so it gets a positive one.
      s.height = header == 12 ? 3 : -3;
      s.bitCount = static_cast<std::uint16_t>(bits);
      // The 12-byte header has no field for the number of colours, so its table must be full
      // length.
      if (bits <= 8) s.palette.assign(header == 12 ? (1u << bits) : 4, clWhite);
      if (bits <= 8 && header != 12) s.colorsUsed = 4;
      // Rows are padded to 4 bytes: at 24 bits, (120 + 31) / 32 * 4 = 16 bytes, 48 for three rows.
      s.pixels.assign(static_cast<std::size_t>((5 * bits + 31) / 32 * 4 * 3), 0x5A);
      save(s);
      if ((bits == 16 || bits == 32) && header >= 40 && header != 64) {
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F, 0};
        save(s);
      }
    }
  BmpFields rle8;
  rle8.bitCount = 8, rle8.width = 6, rle8.height = 3, rle8.compression = 1, rle8.palette = pal;
  rle8.pixels = {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 0, 0, 1};
  save(rle8);
  BmpFields rle4 = rle8;
  rle4.bitCount = 4, rle4.compression = 2;
  // Row 0 gets 1 2 1 2, then 3 1 2, one pixel past the width of 6. A delta then moves one right on
  // row 1 before two pixels of 3.
  rle4.pixels = {4, 0x12, 0, 3, 0x31, 0x20, 0, 0, 0, 2, 1, 0, 2, 0x33, 0, 1};
  save(rle4);
  std::printf("%d seeds\n", n);
  return 0;
}
