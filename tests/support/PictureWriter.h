// Writes PNG, TIFF and JPEG files for tests through the formats' own libraries, so that each case
// states the kind of picture it is about; and builds TIFF files tag by tag, for the headers the
// libraries would not write.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graphics/SampleSource.h"
#include "support/BmpWriter.h"

namespace rp::test {

// A picture's samples as a writer takes them: row after row, `channels` a pixel (for a palette
// picture, one index). Samples of fewer than 8 bits are given as their values (0 to 2^bits - 1).
struct Samples {
  int width = 1;
  int height = 1;
  int channels = 1;
  int bits = 8;
  std::vector<std::uint16_t> values;
};

// Samples of a pattern in which every pixel differs from its neighbours, so that a pixel taken
// from the wrong row, column or channel shows.
Samples Pattern(int width, int height, int channels, int bits);

struct PngOptions {
  int colorType = 0;  // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  bool interlaced = false;
  std::vector<TColor> palette;  // for palette pictures
};
// A PNG of `s`; for colour types with alpha, the alpha samples are made up (they must not count).
Bytes BuildPng(const Samples& s, const PngOptions& options);

struct TiffOptions {
  int photometric = 1;   // PHOTOMETRIC_*: 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette
  int compression = 1;   // COMPRESSION_*: 1 none, 5 LZW, 8 Deflate, 32773 PackBits
  int rowsPerStrip = 0;  // 0: one strip
  int tileWidth = 0;     // non-zero: tiled, tileWidth x tileHeight
  int tileHeight = 0;
  bool alpha = false;           // an extra (alpha) sample after each pixel, made up
  int pages = 1;                // further pages repeat the first, inverted
  std::vector<TColor> palette;  // for palette pictures, written as 16-bit entries
  bool bigEndian = false;       // "MM" byte order
  bool lowBitFirst = false;     // FillOrder 2: the bits of each byte stored the other way round
  int predictor = 1;            // 2: horizontal differencing (LZW and Deflate)
};
Bytes BuildTiff(const Samples& s, const TiffOptions& options);

struct JpegOptions {
  int quality = 90;
  bool progressive = false;
  bool subsample = true;   // 4:2:0 chroma for colour pictures; else 4:4:4
  bool manyScans = false;  // a grey picture in 127 progressive scans: one a coefficient and bit
  // Each component's sampling factors, horizontal and vertical (2, 2 for 4:2:0's luma); empty:
  // as `subsample` says.
  std::vector<std::pair<int, int>> sampling = {};
  // Not 0: a grey picture in this many progressive scans (up to 127): its DC, then the first
  // bits and the last bit of each coefficient in turn, one scan each.
  int scans = 0;
};
Bytes BuildJpeg(const Samples& s, const JpegOptions& options);

// The samples libjpeg decodes from a whole JPEG file, row after row, with nothing skipped or
// cropped: what a JPEG reader must give.
Samples DecodeJpeg(const Bytes& jpeg);

// A classic little-endian TIFF built tag by tag: one directory at offset 8, the values that do
// not fit in a tag after it, then `data`, which thus starts at size() - data.size().
struct TiffTag {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::vector<std::uint32_t> values;
  std::uint32_t count = 0;  // 0: values.size(); else declared, with values giving the first ones
};
Bytes BuildRawTiff(const std::vector<TiffTag>& tags, const Bytes& data);

// `tiff` (one page, as BuildTiff writes it) laid out again with its directory first and its
// strips or tiles after it, in order: cutting the file cuts the pixel data.
Bytes DataLastTiff(const Bytes& tiff);

// A PNG built chunk by chunk: the signature, then each chunk with its CRC.
Bytes PngChunk(const char type[4], const Bytes& data);
Bytes PngSignature();
// The IHDR data of a PNG.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, int bits, int colorType, int interlace);

// A grey 8-bit PNG whose rows are all zero, compressed row by row with full flushes: the pieces
// after the first are alike, so a file of a few megabytes inflates to gigabytes.
Bytes InflatingPng(std::uint32_t width, std::uint32_t height);

// `jpeg` with its frame header changed to declare `width` x `height`.
Bytes RedeclaredJpeg(Bytes jpeg, std::uint16_t width, std::uint16_t height);

// `jpeg` with `bytes` of segments of kind `marker` (0xFE a comment, 0xE0 to 0xEF APPn) after its
// start, each as long as a segment can be.
Bytes PaddedJpeg(const Bytes& jpeg, std::uint8_t marker, std::size_t bytes);

// `jpeg` with the entropy-coded data of each scan replaced by zero bytes, `bytes` shared evenly
// among the scans: a file whose image data costs about a bit per block whatever the header says.
Bytes ZeroFilledJpeg(const Bytes& jpeg, std::size_t bytes);

// What `source` gives for the spans, read in one call; samples it leaves unwritten read 0xDEAD.
std::vector<std::uint16_t> ReadSpansOf(const TSampleSource& source,
                                       const std::vector<TRowSpan>& spans);

}  // namespace rp::test
