// The BMP reader against tiny pictures built byte by byte: every header variant, bit depth,
// mask layout and RLE escape, and each of the three load errors at the point where it arises.
#include <gtest/gtest.h>

#include "graphics/Bitmap.h"
#include "graphics/BmpSamples.h"
#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "support/BmpWriter.h"

namespace rp::test {
namespace {

constexpr TColor kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0),
                 kBlue = RGBColor(0, 0, 255), kWhite = clWhite, kBlack = clBlack,
                 kGrey = RGBColor(0x80, 0x80, 0x80);

struct ReaderCase {
  std::string name;
  Bytes file;
  int width = 0, height = 0;
  std::vector<TColor> pixels;  // rows top first
  std::string error = {};      // when not empty, the load must fail with this message
};

std::ostream& operator<<(std::ostream& os, const ReaderCase& c) {
  return os << c.name;
}

BmpFields Indexed(int bits, int width, int height, std::vector<TColor> palette, Bytes pixels) {
  BmpFields s;
  s.bitCount = static_cast<std::uint16_t>(bits);
  s.width = width;
  s.height = height;
  s.palette = std::move(palette);
  s.colorsUsed = static_cast<std::uint32_t>(s.palette.size());
  s.pixels = std::move(pixels);
  return s;
}

BmpFields With(BmpFields s, auto change) {
  change(s);
  return s;
}

std::vector<ReaderCase> Loads() {
  const std::vector<TColor> rgbw = {kRed, kGreen, kBlue, kWhite};
  const Bytes bgrRows = StoreRows({{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}});
  BmpFields rgb24;
  rgb24.width = 2, rgb24.height = 2, rgb24.pixels = bgrRows;

  // 16-bit 5-5-5: white, and 16 of 31 in every channel (which scales to 132).
  BmpFields rgb16;
  rgb16.bitCount = 16, rgb16.width = 2, rgb16.height = 1;
  rgb16.pixels = StoreRows({{0xFF, 0x7F, 0x10, 0x42}});
  // 5-6-5 through masks after a 40-byte header: pure red, pure green.
  BmpFields rgb565 = With(rgb16, [](BmpFields& s) {
    s.compression = 3, s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = StoreRows({{0x00, 0xF8, 0xE0, 0x07}});
  });
  // 32-bit with 10-bit channels and the top two bits left over.
  BmpFields rgb32x10;
  rgb32x10.bitCount = 32, rgb32x10.width = 2, rgb32x10.height = 1, rgb32x10.compression = 3;
  rgb32x10.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
  rgb32x10.pixels = StoreRows({{0xFF, 0x03, 0x00, 0xC0, 0x00, 0x00, 0xF0, 0x3F}});
  BmpFields rgb32;
  rgb32.bitCount = 32, rgb32.width = 2, rgb32.height = 1;
  rgb32.pixels = StoreRows({{0x00, 0x00, 0xFF, 0x00, 0x80, 0x80, 0x80, 0xFF}});

  // RLE8, bottom row first: run of 2 red, absolute 3 (padded), end of line; delta over
  // two pixels, one green, end of bitmap. Pixels the stream skips are black.
  BmpFields rle8 = Indexed(8, 5, 2, {kRed, kGreen, kBlue},
                           {2, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 2, 2, 0, 1, 1, 0, 1});
  rle8.compression = 1;
  // RLE4: run of 3 alternating red/green, absolute 3 nibbles (blue, white, red), padded.
  BmpFields rle4 = Indexed(4, 6, 1, rgbw, {3, 0x01, 0, 3, 0x23, 0x00, 0, 1});
  rle4.compression = 2;

  return {
      {"rgb24 bottom-up", BuildBmp(rgb24), 2, 2, {kRed, kGreen, kBlue, kWhite}},
      {"rgb24 top-down",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.height = -2; })),
       2,
       2,
       {kBlue, kWhite, kRed, kGreen}},
      {"1-bit across a byte",
       BuildBmp(Indexed(1, 9, 1, {kBlack, kWhite}, StoreRows({{0xA5, 0x80}}))),
       9,
       1,
       {kWhite, kBlack, kWhite, kBlack, kBlack, kWhite, kBlack, kWhite, kWhite}},
      {"2-bit",
       BuildBmp(Indexed(2, 4, 1, rgbw, StoreRows({{0x1B}}))),
       4,
       1,
       {kRed, kGreen, kBlue, kWhite}},
      {"4-bit short palette, index past it black",
       BuildBmp(Indexed(4, 3, 1, {kRed, kGreen}, StoreRows({{0x01, 0x50}}))),
       3,
       1,
       {kRed, kGreen, kBlack}},
      {"8-bit index past the palette black",
       BuildBmp(Indexed(8, 2, 1, {kRed}, StoreRows({{0, 200}}))),
       2,
       1,
       {kRed, kBlack}},
      {"palette count above the bit depth cut to it",
       BuildBmp(With(Indexed(1, 2, 1, {kRed, kGreen}, StoreRows({{0x40}})),
                     [](BmpFields& s) { s.colorsUsed = 0x12345678; })),
       2,
       1,
       {kRed, kGreen}},
      {"colours used 0 means a full table",
       BuildBmp(With(Indexed(1, 1, 1, {kRed, kGreen}, StoreRows({{0x80}})),
                     [](BmpFields& s) { s.colorsUsed = 0; })),
       1,
       1,
       {kGreen}},
      {"core header, 3-byte palette",
       BuildBmp(With(Indexed(8, 2, 1, {kRed, kGreen}, StoreRows({{1, 0}})),
                     [](BmpFields& s) { s.headerSize = 12, s.palette.resize(256, kBlue); })),
       2,
       1,
       {kGreen, kRed}},
      {"OS/2 2.x 16-byte header",
       BuildBmp(With(Indexed(4, 2, 1, {kRed, kGreen}, StoreRows({{0x10}})),
                     [](BmpFields& s) {
                       s.headerSize = 16;
                       s.palette.resize(16, kBlue);
                     })),
       2,
       1,
       {kGreen, kRed}},
      {"OS/2 2.x 64-byte header",
       BuildBmp(With(Indexed(8, 1, 1, {kRed, kBlue}, StoreRows({{1}})),
                     [](BmpFields& s) { s.headerSize = 64; })),
       1,
       1,
       {kBlue}},
      {"16-bit default 5-5-5", BuildBmp(rgb16), 2, 1, {kWhite, RGBColor(132, 132, 132)}},
      {"16-bit bitfields 5-6-5", BuildBmp(rgb565), 2, 1, {kRed, kGreen}},
      {"16-bit bitfields with an empty mask",
       BuildBmp(With(rgb565,
                     [](BmpFields& s) {
                       s.masks = {0xF800, 0, 0x001F};
                     })),
       2,
       1,
       {kRed, kBlack}},
      {"32-bit default", BuildBmp(rgb32), 2, 1, {kRed, kGrey}},
      {"32-bit bitfields, 10-bit channels",
       BuildBmp(rgb32x10),
       2,
       1,
       {RGBColor(0, 0, 255), RGBColor(255, 0, 0)}},
      {"alpha bitfields after a 40-byte header",
       BuildBmp(With(rgb32,
                     [](BmpFields& s) {
                       s.compression = 6, s.masks = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000};
                     })),
       2,
       1,
       {kBlue, kGrey}},
      {"52-byte header with masks",
       BuildBmp(With(rgb565, [](BmpFields& s) { s.headerSize = 52; })),
       2,
       1,
       {kRed, kGreen}},
      {"56-byte header with masks",
       BuildBmp(With(rgb565, [](BmpFields& s) { s.headerSize = 56, s.masks.push_back(0); })),
       2,
       1,
       {kRed, kGreen}},
      {"108-byte header with masks",
       BuildBmp(With(rgb565, [](BmpFields& s) { s.headerSize = 108, s.masks.push_back(0); })),
       2,
       1,
       {kRed, kGreen}},
      {"124-byte header, top-down",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.headerSize = 124, s.height = -2; })),
       2,
       2,
       {kBlue, kWhite, kRed, kGreen}},
      {"RLE8 runs, absolute, end of line, delta, end of bitmap",
       BuildBmp(rle8),
       5,
       2,
       {kBlack, kBlack, kGreen, kBlack, kBlack, kRed, kRed, kBlue, kGreen, kRed}},
      {"RLE4 runs and absolute nibbles",
       BuildBmp(rle4),
       6,
       1,
       {kRed, kGreen, kRed, kBlue, kWhite, kRed}},
      {"RLE8 run past the right edge and no end of bitmap",
       BuildBmp(With(rle8, [](BmpFields& s) { s.pixels = {9, 1, 0, 0, 1, 2}; })),
       5,
       2,
       {kBlue, kBlack, kBlack, kBlack, kBlack, kGreen, kGreen, kGreen, kGreen, kGreen}},
      {"RLE8 absolute run cut by the end of the file",
       BuildBmp(With(rle8,
                     [](BmpFields& s) {
                       s.pixels = {0, 4, 2, 1};
                     })),
       5,
       2,
       {kBlack, kBlack, kBlack, kBlack, kBlack, kBlue, kGreen, kBlack, kBlack, kBlack}},
      {"RLE8 delta beyond the top stops",
       BuildBmp(With(rle8, [](BmpFields& s) { s.pixels = {1, 1, 0, 2, 0, 200, 1, 2}; })),
       5,
       2,
       {kBlack, kBlack, kBlack, kBlack, kBlack, kGreen, kBlack, kBlack, kBlack, kBlack}},
      {"pixel data cut inside a row",
       [&] {
         Bytes b = BuildBmp(rgb24);
         b.resize(b.size() - 5);  // the bottom row whole, one pixel of the top row
         return b;
       }(),
       2,
       2,
       {kRed, kBlack, kBlue, kWhite}},
      {"8-bit data cut inside a row: the missing pixel black, not colour 0",
       [&] {
         Bytes b = BuildBmp(Indexed(8, 3, 2, {kRed, kGreen}, StoreRows({{1, 0, 1}, {0, 1, 0}})));
         b.resize(b.size() - 2);  // the top row, stored last, loses its third pixel and padding
         return b;
       }(),
       3,
       2,
       {kGreen, kRed, kBlack, kRed, kGreen, kRed}},
      {"pixel data missing: all black",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.pixels.clear(); })),
       2,
       2,
       {kBlack, kBlack, kBlack, kBlack}},
      {"data offset past the end: all black",
       BuildBmp(With(rgb24,
                     [](BmpFields& s) {
                       s.dataOffset = 100000;
                       s.pixels.clear();
                     })),
       2,
       2,
       {kBlack, kBlack, kBlack, kBlack}},
      {"data offset inside the header: pixels follow the table",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.dataOffset = 20; })),
       2,
       2,
       {kRed, kGreen, kBlue, kWhite}},
      {"data offset after a gap",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.dataOffset = 70; })),
       2,
       2,
       {kRed, kGreen, kBlue, kWhite}},
      {"zero width is an empty picture",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.width = 0; })),
       0,
       0,
       {}},
      {"zero height is an empty picture",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.height = 0; })),
       0,
       0,
       {}},
  };
}

Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

std::vector<ReaderCase> Fails() {
  const std::string kRead = "Stream read error", kInvalid = "Bitmap image is not valid";
  BmpFields rgb24;
  rgb24.pixels = {0, 0, 0, 0};
  const Bytes good = BuildBmp(rgb24);
  BmpFields pal8 = Indexed(8, 1, 1, {kRed, kGreen, kBlue}, {0, 0, 0, 0});
  BmpFields bf16;
  bf16.bitCount = 16, bf16.compression = 3, bf16.masks = {0xF800, 0x07E0, 0x001F};
  return {
      {"shorter than the file header", Cut(good, 13), 0, 0, {}, kRead},
      {"no header size", Cut(good, 14), 0, 0, {}, kRead},
      {"signature not BM",
       [&] {
         Bytes b = good;
         b[1] = 'A';
         return b;
       }(),
       0,
       0,
       {},
       kInvalid},
      {"signature checked before the length",
       Bytes{'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       0,
       0,
       {},
       kInvalid},
      {"info header cut short", Cut(good, 40), 0, 0, {}, kRead},
      {"colour table cut short", Cut(BuildBmp(pal8), 14 + 40 + 10), 0, 0, {}, kRead},
      {"masks cut short", Cut(BuildBmp(bf16), 14 + 40 + 8), 0, 0, {}, kRead},
      {"header size 66",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.headerSize = 66; })),
       0,
       0,
       {},
       kInvalid},
      {"header size 0",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.headerSize = 0; })),
       0,
       0,
       {},
       kInvalid},
      {"header size 200",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.headerSize = 200; })),
       0,
       0,
       {},
       kInvalid},
      {"bit count 3",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.bitCount = 3; })),
       0,
       0,
       {},
       kInvalid},
      {"bit count 0",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.bitCount = 0; })),
       0,
       0,
       {},
       kInvalid},
      {"bit count 64",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.bitCount = 64; })),
       0,
       0,
       {},
       kInvalid},
      {"negative width",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.width = -1; })),
       0,
       0,
       {},
       kInvalid},
      {"JPEG compression",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.compression = 4; })),
       0,
       0,
       {},
       kInvalid},
      {"PNG compression",
       BuildBmp(With(rgb24, [](BmpFields& s) { s.compression = 5; })),
       0,
       0,
       {},
       kInvalid},
      {"RLE8 at 4 bits",
       BuildBmp(With(pal8, [](BmpFields& s) { s.compression = 1, s.bitCount = 4; })),
       0,
       0,
       {},
       kInvalid},
      {"RLE4 at 8 bits",
       BuildBmp(With(pal8, [](BmpFields& s) { s.compression = 2; })),
       0,
       0,
       {},
       kInvalid},
      {"RLE stored top-down",
       BuildBmp(With(pal8, [](BmpFields& s) { s.compression = 1, s.height = -1; })),
       0,
       0,
       {},
       kInvalid},
      {"bitfields at 24 bits",
       BuildBmp(With(bf16, [](BmpFields& s) { s.bitCount = 24; })),
       0,
       0,
       {},
       kInvalid},
      {"OS/2 64-byte header with compression 3 (Huffman)",
       BuildBmp(With(bf16, [](BmpFields& s) { s.headerSize = 64, s.masks.clear(); })),
       0,
       0,
       {},
       kInvalid},
  };
}

class BmpLoads : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(BmpLoads, DecodesToTheExpectedPixels) {
  const ReaderCase& c = GetParam();
  const TBitmap bitmap = BitmapFrom(c.file);
  EXPECT_EQ(bitmap.Width(), c.width);
  EXPECT_EQ(bitmap.Height(), c.height);
  EXPECT_EQ(bitmap.Empty(), c.width == 0);
  EXPECT_EQ(DecodeAll(bitmap), c.pixels);
}

// The picture's own samples, read as spans of every second row (the last row included), each of
// a different part of the row, give the same pixels as drawing it.
TEST_P(BmpLoads, SamplesAreThePixelsDrawn) {
  const ReaderCase& c = GetParam();
  const auto source = BitmapFrom(c.file).Samples();
  if (c.width == 0) {  // an empty picture: no pixel to read
    EXPECT_EQ(source->Format().width * source->Format().height, 0);
    return;
  }
  ASSERT_EQ(source->Format().width, c.width);
  ASSERT_EQ(source->Format().height, c.height);
  ASSERT_EQ(source->Format().channels, 3);
  std::vector<TRowSpan> spans;
  for (int y = c.height % 2 == 0 ? 1 : 0; y < c.height; y += 2) {
    const std::int64_t left = y % std::max(c.width, 1);
    spans.push_back({y, left, c.width - left});
  }
  std::size_t n = 0;
  for (const TRowSpan& s : spans) n += static_cast<std::size_t>(s.width);
  std::vector<std::uint16_t> got(3 * n), want;
  try {
    source->ReadSpans(spans, got.data());
  } catch (const EPictureCutShort&) {
    // A file cut short: the samples it holds were given all the same, the rest black.
  }
  for (const TRowSpan& s : spans)
    for (std::int64_t x = s.left; x < s.left + s.width; ++x) {
      const TColor p = c.pixels[static_cast<std::size_t>(s.row * c.width + x)];
      want.insert(want.end(), {static_cast<std::uint16_t>(p & 0xFF),
                               static_cast<std::uint16_t>((p >> 8) & 0xFF),
                               static_cast<std::uint16_t>((p >> 16) & 0xFF)});
    }
  EXPECT_EQ(got, want);
}

class BmpFails : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(BmpFails, RaisesTheLoadError) {
  const ReaderCase& c = GetParam();
  try {
    BitmapFrom(c.file);
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), c.error);
  }
}

std::string CaseName(const ::testing::TestParamInfo<ReaderCase>& info) {
  std::string n;
  for (char ch : info.param.name) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Reader, BmpLoads, ::testing::ValuesIn(Loads()), CaseName);
INSTANTIATE_TEST_SUITE_P(Reader, BmpFails, ::testing::ValuesIn(Fails()), CaseName);

TEST(BmpFile, ErrorsNameThePathAndLeaveTheBitmapAsItWas) {
  TempDir dir;
  TBitmap bitmap = BitmapFrom(Rgb24Bmp({{kRed}}));
  const auto missing = (dir / "missing.bmp").string();
  try {
    bitmap.LoadFromFile(missing);
    FAIL() << "loaded";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  WriteFile(dir / "bad.bmp", {'B', 'M', 1});
  EXPECT_THROW(bitmap.LoadFromFile((dir / "bad.bmp").string()), EReadError);
  EXPECT_THROW(bitmap.LoadFromFile(dir.Path().string()), EFOpenError);  // a directory
  EXPECT_EQ(DecodeAll(bitmap), std::vector<TColor>{kRed});
}

TEST(BmpFile, ZeroLengthFileIsAnEmptyPicture) {
  TempDir dir;
  WriteFile(dir / "empty.bmp", {});
  TBitmap bitmap = BitmapFrom(Rgb24Bmp({{kRed}}));
  bitmap.LoadFromFile((dir / "empty.bmp").string());
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 0);
}

}  // namespace
}  // namespace rp::test

namespace rp::test {
namespace {

// Headers that declare pictures far larger than the file: the load takes the header at its
// word for the size, but memory and work follow the bytes present and the pixels drawn.
TEST(BmpHugeHeaders, LoadAndDrawWhatTheFileHolds) {
  for (std::int32_t side : {2147483647, 3000000, -2147483647}) {
    BmpFields s;
    s.width = side < 0 ? -side : side;
    s.height = side;
    s.pixels = Bytes(24 * 1024, 0x40);
    const TBitmap bitmap = BitmapFrom(BuildBmp(s));
    EXPECT_EQ(bitmap.Width(), s.width);
    EXPECT_EQ(bitmap.Height(), side < 0 ? -std::int64_t{side} : side);
    TMemoryCanvas canvas(361, 249);
    canvas.Draw(0, 0, bitmap);
    // Top-down, the first stored rows are on the canvas; bottom-up, they lie far below it.
    const TColor expected = side < 0 ? RGBColor(0x40, 0x40, 0x40) : clBlack;
    EXPECT_EQ(canvas.Pixel(0, 0), expected) << side;
    EXPECT_EQ(canvas.Pixel(360, 248), clBlack) << side;  // row 248 lies past the end of the file
  }
}

}  // namespace
}  // namespace rp::test

namespace rp::test {
namespace {

// RLE streams are read in chunks and rows that are not drawn are stepped over many codes at a
// time; a delta then carries the row's length into a drawn row, and a code may straddle two
// chunks. Each case draws a 5-pixel window of the top row that should hold `red` at its middle.
TEST(BmpRleStream, RowsNotDrawnKeepTheirLengthAcrossChunks) {
  constexpr int kWindow = 5;
  struct Case {
    std::string name;
    int rle;                  // 8 or 4
    Bytes bottom;             // the bottom row's codes, ending where the top row's part begins
    std::uint64_t redAt = 0;  // the column of the red pixel on the top row
  };
  auto runs = [](int count, std::uint64_t& length) {  // `count` runs of varied lengths
    Bytes b;
    for (int i = 0; i < count; ++i) {
      const int n = (i * 37) % 255 + 1;
      b.insert(b.end(), {static_cast<std::uint8_t>(n), 0});
      length += n;
    }
    return b;
  };
  std::vector<Case> cases;
  // A long stream (about 18 MB) is read in ever larger chunks; absolute runs of 255 pixels
  // among its runs make codes straddle the chunks' ends.
  auto longStream = [](int rle, std::uint64_t& length) {
    Bytes b;
    for (int i = 0; i < 120000; ++i) {
      for (int j = 0; j < 64; ++j) {
        const int n = (j * 37) % 255 + 1;
        b.insert(b.end(), {static_cast<std::uint8_t>(n), 0});
        length += n;
      }
      b.insert(b.end(), {0, 255});
      b.insert(b.end(), rle == 8 ? 256 : 128, 0);  // the pixels, padded to whole words
      length += 255;
    }
    return b;
  };
  // Enough runs for every way of stepping: many codes at a time, a few, one by one.
  for (int rle : {8, 4})
    for (int count : {0, 1, 3, 4, 5, 15, 16, 17, 31, 33, 40, 40000, -1}) {
      std::uint64_t length = 0;
      Bytes bottom = count >= 0 ? runs(count, length) : longStream(rle, length);
      bottom.insert(bottom.end(), {0, 2, 5, 1});  // delta 5 right, 1 up, onto the top row
      bottom.insert(bottom.end(), {1, static_cast<std::uint8_t>(rle == 8 ? 1 : 0x11)});
      cases.push_back({"RLE" + std::to_string(rle) + ", " +
                           (count >= 0 ? std::to_string(count) + " runs" : "a long stream"),
                       rle, bottom, length + 5});
    }
  // A drawn row whose absolute run straddles the first chunk's end: 65,532 bytes of runs, then
  // the run's escape, 3 pixels (RLE4: 5 nibbles) with red last but one or last, and padding.
  for (int rle : {8, 4}) {
    Bytes b;
    for (int i = 0; i < 32766; ++i) b.insert(b.end(), {1, 0});
    if (rle == 8)
      b.insert(b.end(), {0, 3, 0, 0, 1, 0});
    else
      b.insert(b.end(), {0, 5, 0x00, 0x01, 0x00, 0});
    cases.push_back({"RLE" + std::to_string(rle) + " absolute run across chunks", rle, b,
                     32766u + (rle == 8 ? 2 : 3)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool acrossChunks = c.name.find("across") != std::string::npos;
    BmpFields s;
    s.bitCount = static_cast<std::uint16_t>(c.rle);
    s.compression = c.rle == 8 ? 1 : 2;
    s.width = 2147483647;
    s.height = acrossChunks ? 1 : 2;
    s.palette = {clBlack, kRed};
    s.colorsUsed = 2;
    s.pixels = c.bottom;
    s.pixels.insert(s.pixels.end(), {0, 1});
    const TBitmap bitmap = BitmapFrom(BuildBmp(s));
    TMemoryCanvas window(kWindow, 1);
    window.Draw(-static_cast<int>(c.redAt - kWindow / 2), 0, bitmap);
    for (int x = 0; x < kWindow; ++x)
      EXPECT_EQ(window.Pixel(x, 0), x == kWindow / 2 ? kRed : clBlack) << "column " << x;
  }
}

}  // namespace
}  // namespace rp::test

namespace rp::test {
namespace {

// End-of-lines on rows not drawn are taken many at a time: each row drawn on its own
// is the row drawn with the whole picture, for runs of end-of-lines short and across chunks.
TEST(BmpRleStream, EndOfLinesAreTakenManyAtATime) {
  for (const int rows : {40, 40000}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    BmpFields s;
    s.bitCount = 8, s.compression = 1, s.width = 3, s.height = rows;
    s.palette = {clBlack, kRed, kGreen};
    s.colorsUsed = 3;
    // Red on the row that is stored 21st, after a delta; green along the top row; end-of-lines
    // between.
    for (int y = 0; y < rows; ++y) {
      if (y == 20) s.pixels.insert(s.pixels.end(), {0, 2, 1, 0, 1, 1});
      if (y == rows - 1) s.pixels.insert(s.pixels.end(), {2, 2});
      s.pixels.insert(s.pixels.end(), {0, 0});
    }
    const TBitmap bitmap = BitmapFrom(BuildBmp(s));
    TMemoryCanvas whole(3, rows);
    whole.Draw(0, 0, bitmap);
    EXPECT_EQ(whole.Pixel(1, rows - 21), kRed);
    EXPECT_EQ(whole.Pixel(1, 0), kGreen);
    for (int top : {0, 1, rows / 2, rows - 22, rows - 21, rows - 20, rows - 1}) {
      TMemoryCanvas row(3, 1);
      row.Draw(0, -top, bitmap);
      for (int x = 0; x < 3; ++x) EXPECT_EQ(row.Pixel(x, 0), whole.Pixel(x, top)) << top;
    }
  }
}

}  // namespace
}  // namespace rp::test

namespace rp::test {
namespace {

// Bytes in memory that count what is read of them.
class TCountingBytes final : public TByteSource {
 public:
  explicit TCountingBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const override {
    ++reads;
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, buffer);
    read += n;
    return n;
  }
  std::uint64_t HeldBytes(std::uint64_t upTo) const override {
    return std::min<std::uint64_t>(upTo, bytes_.size());
  }
  mutable std::size_t reads = 0, read = 0;

 private:
  Bytes bytes_;
};

// Rows of samples cost what they need: an RLE stream is walked once for all the spans of a call,
// up to the top row asked for; a column of an uncompressed picture reads a pixel's bytes a row,
// and the rows of a narrow one are read together.
TEST(BmpSamples, ReadOnlyWhatTheSpansNeed) {
  // RLE8, 1000 x 3000: each row one run of its own colour index (row from the bottom mod 256).
  constexpr int kWidth = 1000, kHeight = 3000;
  Bytes rle;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; x += 250) rle.insert(rle.end(), {250, std::uint8_t(y % 256)});
    rle.insert(rle.end(), {0, 0});
  }
  rle.insert(rle.end(), {0, 1});
  std::vector<TColor> grey(256);
  for (int i = 0; i < 256; ++i) grey[i] = RGBColor(i, i, i);
  BmpFields f;
  f.width = kWidth, f.height = kHeight, f.bitCount = 8, f.compression = 1, f.palette = grey;
  f.colorsUsed = 256, f.pixels = rle;
  const Bytes file = BuildBmp(f);
  const BmpDescription d = ParseBmpHeader(file.data(), file.size());
  {
    auto bytes = std::make_shared<TCountingBytes>(file);
    TBmpSamples samples(bytes, d);
    // Rows 1000, 1001 and 2990 (stored rows 1999, 1998 and 9), a few columns each.
    const std::vector<TRowSpan> spans{{1000, 5, 3}, {1001, 990, 10}, {2990, 0, 1}};
    std::vector<std::uint16_t> out(3 * 14);
    samples.ReadSpans(spans, out.data());
    EXPECT_EQ(out[0], 1999 % 256);
    EXPECT_EQ(out[3 * 3], 1998 % 256);
    EXPECT_EQ(out[3 * 13], 9);
    // Once, and no further than stored row 1999 (of 3000): about two thirds of the stream.
    const std::size_t stream = rle.size(), upTo = stream * 2000 / kHeight;
    EXPECT_LE(bytes->read, upTo + 128 * 1024) << "of " << stream;
  }
  // A profile read in pieces: a later call starts from where an earlier walk passed, near its
  // rows, not from the stream's start; and every value is still right.
  {
    constexpr int kTall = 100000;
    Bytes tall;
    for (int y = 0; y < kTall; ++y) tall.insert(tall.end(), {250, std::uint8_t(y % 256), 0, 0});
    BmpFields t = f;
    t.width = 250, t.height = kTall, t.pixels = tall;
    const Bytes tallFile = BuildBmp(t);
    auto bytes = std::make_shared<TCountingBytes>(tallFile);
    TBmpSamples samples(bytes, ParseBmpHeader(tallFile.data(), tallFile.size()));
    std::vector<std::uint16_t> out(3);
    for (const std::int64_t row : {0, 50000, 50001, 99999, 70000, 3}) {
      bytes->read = 0;
      const TRowSpan span{row, 100, 1};
      samples.ReadSpans({&span, 1}, out.data());
      EXPECT_EQ(out[0], (kTall - 1 - row) % 256) << row;
      if (row != 0) {
        EXPECT_LE(bytes->read, 80 * 1024u) << row << " of " << tall.size();
      }
    }
  }
  // 24-bit, 4000 x 50: a column reads 3 bytes a row in one read a row.
  BmpFields wide;
  wide.width = 4000, wide.height = 50;
  wide.pixels = Bytes(static_cast<std::size_t>(12000) * 50, 7);
  const Bytes wideFile = BuildBmp(wide);
  {
    auto bytes = std::make_shared<TCountingBytes>(wideFile);
    TBmpSamples samples(bytes, ParseBmpHeader(wideFile.data(), wideFile.size()));
    std::vector<TRowSpan> column;
    for (int y = 0; y < 50; ++y) column.push_back({y, 1234, 1});
    std::vector<std::uint16_t> out(3 * 50);
    samples.ReadSpans(column, out.data());
    EXPECT_EQ(bytes->reads, 50u);
    EXPECT_EQ(bytes->read, 150u);
    EXPECT_EQ(out, std::vector<std::uint16_t>(150, 7));
  }
  // 24-bit, 10 x 500, top-down: a column is a few reads, not one a row.
  BmpFields narrow;
  narrow.width = 10, narrow.height = -500;
  narrow.pixels = Bytes(static_cast<std::size_t>(32) * 500, 9);
  const Bytes narrowFile = BuildBmp(narrow);
  {
    auto bytes = std::make_shared<TCountingBytes>(narrowFile);
    TBmpSamples samples(bytes, ParseBmpHeader(narrowFile.data(), narrowFile.size()));
    std::vector<TRowSpan> column;
    for (int y = 0; y < 500; ++y) column.push_back({y, 3, 1});
    std::vector<std::uint16_t> out(3 * 500);
    samples.ReadSpans(column, out.data());
    EXPECT_LE(bytes->reads, 2u);
    EXPECT_EQ(out, std::vector<std::uint16_t>(1500, 9));
  }
}

}  // namespace
}  // namespace rp::test
