// Writes a seed corpus of small PNG, TIFF and JPEG pictures of every kind the readers take into
// DIR/png, DIR/tiff and DIR/jpeg, through the formats' own libraries.
// Usage: make_format_seeds DIR
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/PictureWriter.h"

using namespace rp;
using namespace rp::test;

// Returns 2 before touching the disk unless there is exactly one argument. The output directories
// are made before the first save, with any missing parents.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  for (const char* sub : {"png", "tiff", "jpeg"}) std::filesystem::create_directories(dir / sub);
  int n = 0;
  // One counter runs through all three directories, so numbers do not restart: png takes seed-0 to
  // seed-29, tiff 30 to 69 and jpeg 70 to 79.
  const auto save = [&](const char* sub, const Bytes& b) {
    WriteFile(dir / sub / ("seed-" + std::to_string(n++)), b);
  };
  std::vector<TColor> palette;
  // Since 7 is odd, i * 7 % 256 gives a different blue for each i; entry 37, for example, is (37,
  // 218, 3).
  for (int i = 0; i < 256; ++i) palette.push_back(RGBColor(i, 255 - i, i * 7 % 256));

  for (const bool interlaced : {false, true}) {
    for (const int bits : {1, 2, 4, 8, 16})
      save("png", BuildPng(Pattern(9, 7, 1, bits), {.colorType = 0, .interlaced = interlaced}));
    // PNG allows these colour types only at 8 and 16 bits. Type 4 is grey with alpha, so its
    // pattern has 1 channel, not 3.
    for (const int bits : {8, 16})
      for (const int type : {2, 4, 6})
        save("png", BuildPng(Pattern(9, 7, type == 4 ? 1 : 3, bits),
                             {.colorType = type, .interlaced = interlaced}));
    // The palette gets 1 << bits entries, 2, 4, 16 or 256, so every index the depth can hold has a
    // colour.
    for (const int bits : {1, 2, 4, 8})
      save("png",
           BuildPng(Pattern(9, 7, 1, bits), {.colorType = 3,
                                             .interlaced = interlaced,
                                             .palette = std::vector<TColor>(
                                                 palette.begin(), palette.begin() + (1 << bits))}));
  }

  // In TIFF these are no compression, LZW, Deflate and PackBits. With 3 rows a strip, 7 rows make
  // strips of 3, 3 and 1, so the last one is short.
  for (const int compression : {1, 5, 8, 32773}) {
    for (const int bits : {1, 4, 8, 16})
      save("tiff", BuildTiff(Pattern(9, 7, 1, bits),
                             {.photometric = 1, .compression = compression, .rowsPerStrip = 3}));
    save("tiff", BuildTiff(Pattern(9, 7, 3, 8), {.photometric = 2, .compression = compression}));
    save("tiff", BuildTiff(Pattern(9, 7, 3, 16),
                           {.photometric = 2, .compression = compression, .alpha = true}));
    // 20 x 18 pixels need 2 x 2 tiles of 16 x 16; the right ones hold only 4 columns of the
    // picture and the bottom ones 2 rows.
    save("tiff",
         BuildTiff(
             Pattern(20, 18, 1, 8),
             {.photometric = 0, .compression = compression, .tileWidth = 16, .tileHeight = 16}));
    save("tiff", BuildTiff(Pattern(9, 7, 1, 4), {.photometric = 3,
                                                 .compression = compression,
                                                 .palette = std::vector<TColor>(
                                                     palette.begin(), palette.begin() + 16)}));
  }

  // LZW and Deflate tiles with differences along the row, 8 and 16-bit, in either byte order.
  for (const int compression : {5, 8})
    for (const bool bigEndian : {false, true}) {
      save("tiff", BuildTiff(Pattern(20, 18, 3, 8), {.photometric = 2,
                                                     .compression = compression,
                                                     .tileWidth = 16,
                                                     .tileHeight = 16,
                                                     .bigEndian = bigEndian,
                                                     .predictor = 2}));
      // With 16-bit samples the byte order also applies to the stored differences, so a reader
      // must order the bytes before summing them.
      save("tiff", BuildTiff(Pattern(20, 18, 1, 16), {.photometric = 1,
                                                      .compression = compression,
                                                      .tileWidth = 16,
                                                      .tileHeight = 16,
                                                      .bigEndian = bigEndian,
                                                      .predictor = 2}));
    }

  for (const bool progressive : {false, true}) {
    // 17 x 9 is one pixel more than whole 8 x 8 blocks each way, which leaves a last column and
    // row of blocks that are mostly padding.
    save("jpeg", BuildJpeg(Pattern(17, 9, 1, 8), {.progressive = progressive}));
    save("jpeg", BuildJpeg(Pattern(17, 9, 3, 8), {.progressive = progressive}));
    save("jpeg", BuildJpeg(Pattern(17, 9, 3, 8), {.progressive = progressive, .subsample = false}));
    // Upsampling by whole factors of 3 and 4, in iMCU rows of 24 and 16 rows.
    save("jpeg", BuildJpeg(Pattern(19, 50, 3, 8),
                           {.progressive = progressive, .sampling = {{1, 3}, {1, 1}, {1, 1}}}));
    // 4 x 2 + 1 + 1 makes 10 blocks an MCU, the most JPEG allows. An MCU covers 32 x 16 pixels, so
    // 37 x 35 ends in partial ones both ways.
    save("jpeg", BuildJpeg(Pattern(37, 35, 3, 8),
                           {.progressive = progressive, .sampling = {{4, 2}, {1, 1}, {1, 1}}}));
  }
  std::printf("%d seeds\n", n);
  return 0;
}
