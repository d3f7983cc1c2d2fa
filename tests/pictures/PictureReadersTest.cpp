// The PNG, TIFF and JPEG readers against the pixels they were written from: every kind of picture
// as native samples and as drawn on the picture surface (where it must look as the same pixels
// in a BMP do), rows read in the middle of strips, tiles and interlace passes, and the files they
// refuse.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "graphics/Exceptions.h"
#include "graphics/MemoryCanvas.h"
#include "pictures/LoadPicture.h"
#include "pictures/PictureReader.h"
#include "support/BmpWriter.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

// Entry i is red i * 37 mod 256, green 255 - i, blue i * 91 mod 256, so entry 1 is (37, 254, 91).
// No two entries share a colour, and none of the low entries is a grey that could pass for its own
// index, so a reader that confuses indices with colours shows up.
const std::vector<TColor> kPalette = [] {
  std::vector<TColor> p;
  for (int i = 0; i < 256; ++i) p.push_back(RGBColor(i * 37 % 256, 255 - i, i * 91 % 256));
  return p;
}();

// What a reader must give: the format and every sample, row after row.
struct Expected {
  // The braces below fill this in the order width, height, channels, largest sample value; the
  // last is 255 or 65535, whatever depth the file has.
  TSampleFormat format;
  std::vector<std::uint16_t> values;
};

// Grey or colour samples as the file holds them, widened to 8 bits below 8.
Expected Direct(const Samples& s) {
  Expected e{{s.width, s.height, s.channels, s.bits == 16 ? 65535u : 255u}, s.values};
  // The division is exact, since 255 is a multiple of 1, 3 and 15: a 4-bit 5 becomes 85, a 1-bit 1
  // becomes 255.
  if (s.bits < 8)
    for (auto& v : e.values) v = static_cast<std::uint16_t>(v * 255 / ((1 << s.bits) - 1));
  return e;
}

// Palette indices as their colours.
Expected Coloured(const Samples& s) {
  // One index channel turns into three colour channels, so the values are appended afresh rather
  // than changed in place.
  Expected e{{s.width, s.height, 3, 255}, {}};
  for (const std::uint16_t i : s.values) {
    const TColor c = kPalette[i];
    // The lowest byte of a TColor is red, then green, then blue. Index 2 gives 74, 253, 182.
    e.values.insert(e.values.end(), {static_cast<std::uint16_t>(c & 0xFF),
                                     static_cast<std::uint16_t>((c >> 8) & 0xFF),
                                     static_cast<std::uint16_t>((c >> 16) & 0xFF)});
  }
  return e;
}

// For pictures where zero is white. The flip is made at the file's own depth, before Direct widens
// the samples: a 1-bit 0 becomes 1 and then 255.
Expected Inverted(const Samples& s) {
  Samples inverted = s;
  for (auto& v : inverted.values) v = static_cast<std::uint16_t>(((1 << s.bits) - 1) - v);
  return Direct(inverted);
}

// The file and its expected samples are built only when a test calls for them, and anew at each
// call. The name also becomes part of the test's name, so it must stay unique.
struct Case {
  std::string name;
  std::function<Bytes()> file;
  std::function<Expected()> expected;
};

Case Png(const std::string& name, Samples s, PngOptions o) {
  // The file carries only the colours its depth can index, 16 of them at 4 bits. Coloured looks in
  // the full kPalette, which starts with the same entries. A palette case deeper than 8 bits would
  // run past the end of kPalette.
  if (o.colorType == 3) o.palette.assign(kPalette.begin(), kPalette.begin() + (1 << s.bits));
  const bool palette = o.colorType == 3;
  // Alpha is never part of what is expected: colour types 4 and 6 must read as 1 and 3 channels.
  // The lambdas copy s and o, because they run after this function has returned.
  return {name, [=] { return BuildPng(s, o); }, [=] { return palette ? Coloured(s) : Direct(s); }};
}

Case Tiff(const std::string& name, Samples s, TiffOptions o) {
  if (o.photometric == 3) o.palette.assign(kPalette.begin(), kPalette.begin() + (1 << s.bits));
  return {name, [=] { return BuildTiff(s, o); },
          [=] {
            return o.photometric == 3 ? Coloured(s) : o.photometric == 0 ? Inverted(s) : Direct(s);
          }};
}

// JPEG loses detail, so the reader is held to what DecodeJpeg makes of the same file and not to
// the samples that went in.
Case Jpeg(const std::string& name, Samples s, JpegOptions o) {
  return {name, [=] { return BuildJpeg(s, o); },
          [=] { return Direct(DecodeJpeg(BuildJpeg(s, o))); }};
}

// Odd sizes, so that interlace passes, strips and tiles end part way; 403 x 260 is wider and
// taller than the picture surface (361 x 249).
std::vector<Case> Cases() {
  std::vector<Case> c;
  for (const bool interlaced : {false, true}) {
    const std::string i = interlaced ? " interlaced" : "";
    // At 45 pixels the rows below 8 bits end inside a byte: a 1-bit row has 45 bits, which is 5
    // bytes and 5 bits of a sixth.
    for (const int bits : {1, 2, 4, 8, 16})
      c.push_back(Png("PNG grey " + std::to_string(bits) + "-bit" + i, Pattern(45, 23, 1, bits),
                      {.colorType = 0, .interlaced = interlaced}));
    for (const int bits : {8, 16}) {
      const std::string b = " " + std::to_string(bits) + "-bit" + i;
      c.push_back(Png("PNG grey+alpha" + b, Pattern(45, 23, 1, bits),
                      {.colorType = 4, .interlaced = interlaced}));
      c.push_back(
          Png("PNG RGB" + b, Pattern(45, 23, 3, bits), {.colorType = 2, .interlaced = interlaced}));
      c.push_back(Png("PNG RGBA" + b, Pattern(45, 23, 3, bits),
                      {.colorType = 6, .interlaced = interlaced}));
    }
    // There is no 16-bit round here, as a PNG palette holds 256 colours at most.
    for (const int bits : {1, 2, 4, 8})
      c.push_back(Png("PNG palette " + std::to_string(bits) + "-bit" + i, Pattern(45, 23, 1, bits),
                      {.colorType = 3, .interlaced = interlaced}));
  }
  c.push_back(Png("PNG RGB wider than the surface", Pattern(403, 260, 3, 8), {.colorType = 2}));
  c.push_back(Png("PNG grey 16-bit interlaced wider than the surface", Pattern(403, 260, 1, 16),
                  {.colorType = 0, .interlaced = true}));

  for (const int bits : {1, 2, 4, 8, 16})
    c.push_back(Tiff("TIFF grey " + std::to_string(bits) + "-bit", Pattern(45, 23, 1, bits), {}));
  c.push_back(Tiff("TIFF min-is-white 1-bit", Pattern(45, 23, 1, 1), {.photometric = 0}));
  c.push_back(Tiff("TIFF min-is-white 8-bit", Pattern(45, 23, 1, 8), {.photometric = 0}));
  c.push_back(Tiff("TIFF palette 4-bit", Pattern(45, 23, 1, 4), {.photometric = 3}));
  c.push_back(Tiff("TIFF palette 8-bit", Pattern(45, 23, 1, 8), {.photometric = 3}));
  c.push_back(Tiff("TIFF RGB 8-bit", Pattern(45, 23, 3, 8), {.photometric = 2}));
  c.push_back(Tiff("TIFF RGB 16-bit", Pattern(45, 23, 3, 16), {.photometric = 2}));
  c.push_back(
      Tiff("TIFF RGB with alpha", Pattern(45, 23, 3, 8), {.photometric = 2, .alpha = true}));
  c.push_back(Tiff("TIFF grey with alpha 16-bit", Pattern(45, 23, 1, 16),
                   {.photometric = 1, .alpha = true}));
  for (const auto& [name, compression] :
       std::vector<std::pair<std::string, int>>{{"LZW", 5}, {"Deflate", 8}, {"PackBits", 32773}}) {
    // 23 rows make three full strips and a last one of 2 rows.
    c.push_back(Tiff("TIFF RGB 8-bit " + name + " in strips of 7 rows", Pattern(45, 23, 3, 8),
                     {.photometric = 2, .compression = compression, .rowsPerStrip = 7}));
    // The tiles lie 3 across and 2 down; the right ones hold 13 picture columns and the lower ones
    // 7 rows, the rest being padding that must not reach the samples.
    c.push_back(
        Tiff("TIFF grey 16-bit " + name + " in 16 x 16 tiles", Pattern(45, 23, 1, 16),
             {.photometric = 1, .compression = compression, .tileWidth = 16, .tileHeight = 16}));
  }
  c.push_back(Tiff("TIFF grey 16-bit big-endian", Pattern(45, 23, 1, 16), {.bigEndian = true}));
  c.push_back(Tiff("TIFF RGB 16-bit big-endian LZW", Pattern(45, 23, 3, 16),
                   {.photometric = 2, .compression = 5, .bigEndian = true}));
  c.push_back(Tiff("TIFF grey 1-bit low bit first", Pattern(45, 23, 1, 1), {.lowBitFirst = true}));
  c.push_back(Tiff("TIFF grey 4-bit low bit first PackBits", Pattern(45, 23, 1, 4),
                   {.compression = 32773, .lowBitFirst = true}));
  // In a right-hand tile the 13 picture columns end half way through a byte, at 52 bits.
  c.push_back(Tiff("TIFF grey 4-bit in 16 x 16 tiles", Pattern(45, 23, 1, 4),
                   {.tileWidth = 16, .tileHeight = 16}));
  c.push_back(Tiff("TIFF palette 8-bit in strips of 1 row", Pattern(45, 23, 1, 8),
                   {.photometric = 3, .compression = 5, .rowsPerStrip = 1}));
  // 7 tiles across and 9 down, the last column 19 pixels wide and the last row 4 high.
  c.push_back(Tiff("TIFF RGB 8-bit LZW, 64 x 32 tiles, wider than the surface",
                   Pattern(403, 260, 3, 8),
                   {.photometric = 2, .compression = 5, .tileWidth = 64, .tileHeight = 32}));
  c.push_back(Tiff("TIFF RGB 16-bit, one strip, wider than the surface", Pattern(403, 260, 3, 16),
                   {.photometric = 2}));
  // The expected height is still 23, so further pages must not add rows.
  c.push_back(Tiff("TIFF of three pages: the first", Pattern(45, 23, 3, 8),
                   {.photometric = 2, .compression = 8, .rowsPerStrip = 5, .pages = 3}));

  c.push_back(Jpeg("JPEG grey", Pattern(45, 23, 1, 8), {}));
  // With colour halved both ways, odd sizes leave the last colour column and row covering a single
  // line of pixels.
  c.push_back(Jpeg("JPEG colour 4:2:0", Pattern(45, 23, 3, 8), {}));
  c.push_back(
      Jpeg("JPEG colour 4:4:4", Pattern(45, 23, 3, 8), {.quality = 95, .subsample = false}));
  c.push_back(Jpeg("JPEG grey progressive", Pattern(45, 23, 1, 8), {.progressive = true}));
  c.push_back(Jpeg("JPEG colour progressive", Pattern(45, 23, 3, 8), {.progressive = true}));
  c.push_back(Jpeg("JPEG colour wider than the surface", Pattern(403, 260, 3, 8), {}));
  c.push_back(Jpeg("JPEG colour progressive wider than the surface", Pattern(403, 260, 3, 8),
                   {.quality = 80, .progressive = true}));
  return c;
}

// googletest finds this by the namespace of Case and prints the name for a failing parameter
// instead of the raw bytes of the object.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PictureReaders : public ::testing::TestWithParam<Case> {
 protected:
  // The file name has no extension, so the kind of picture has to be told from its contents. A
  // second call in one test would write over the first file.
  TBitmap Load(const Bytes& bytes) {
    WriteFile(dir_ / "picture", bytes);
    return LoadPicture((dir_ / "picture").string());
  }
  // Each test gets a fresh fixture and so its own directory, which outlives the sources that are
  // local to the test body.
  TempDir dir_;
};

// The expected samples of the spans.
std::vector<std::uint16_t> Cut(const Expected& e, const std::vector<TRowSpan>& spans) {
  std::vector<std::uint16_t> out;
  const auto ch = static_cast<std::size_t>(e.format.channels);
  for (const TRowSpan& s : spans) {
    // For a width of 45 and 3 channels, the span {3, 17, 9} starts at (3 * 45 + 17) * 3 = 456 and
    // takes 27 values. Nothing is checked here, so spans must lie inside the picture.
    const auto at = e.values.begin() + (s.row * e.format.width + s.left) * ch;
    out.insert(out.end(), at, at + s.width * ch);
  }
  return out;
}

TEST_P(PictureReaders, GiveTheSamplesWritten) {
  const Expected e = GetParam().expected();
  const auto source = Load(GetParam().file()).Samples();
  const TSampleFormat& f = source->Format();
  // These stop the test at once, since the rows asked for below follow the reader's own format and
  // a comparison of other sizes would say little.
  ASSERT_EQ(f.width, e.format.width);
  ASSERT_EQ(f.height, e.format.height);
  ASSERT_EQ(f.channels, e.format.channels);
  ASSERT_EQ(f.maxValue, e.format.maxValue);
  std::vector<TRowSpan> all;
  for (std::int64_t y = 0; y < f.height; ++y) all.push_back({y, 0, f.width});
  EXPECT_EQ(ReadSpansOf(*source, all), e.values);
}

TEST_P(PictureReaders, GiveRowsAndColumnsFromTheMiddle) {
  // Rows inside strips, tiles and passes, some columns only; then rows before those, which a
  // reader that decodes in order must start again for.
  const Expected e = GetParam().expected();
  const auto source = Load(GetParam().file()).Samples();
  const std::int64_t w = e.format.width, h = e.format.height;
  // A span is row, left, width. For 45 x 23 the first list is {11, 15, 22}, {12, 1, 43}, {22, 40,
  // 5}. Rows rise within a list, as the contract demands, but the next list goes back to row 3.
  const std::vector<std::vector<TRowSpan>> reads = {
      {{h / 2, w / 3, w / 2}, {h / 2 + 1, 1, w - 2}, {h - 1, w - 5, 5}},
      {{3, 17, 9}},
      {{1, 0, w}, {2, w - 1, 1}, {h - 2, 0, 1}},
      {{h - 1, 0, w}},
  };
  // One source serves all the lists, so whatever position or buffer a read leaves behind is
  // carried into the next.
  for (const auto& spans : reads) EXPECT_EQ(ReadSpansOf(*source, spans), Cut(e, spans));
}

TEST_P(PictureReaders, RefuseRequestsThatBreakTheRowContract) {
  // A reader that decodes in order would hand back a wrong row for these: each is refused before
  // it reaches the reader, and the reader then gives the right rows.
  const Expected e = GetParam().expected();
  const auto source = Load(GetParam().file()).Samples();
  const std::int64_t w = e.format.width, h = e.format.height;
  // Each list breaks one rule. The two spans of row 5 do not overlap and are still refused, so
  // rows must strictly rise; at a width of 45, {1, 43, 3} goes one pixel too far.
  const std::vector<std::pair<const char*, std::vector<TRowSpan>>> requests = {
      {"rows going up", {{h - 1, 0, w}, {2, 0, w}}},   {"a row twice", {{5, 0, 3}, {5, 3, 3}}},
      {"a row below the picture", {{h, 0, 1}}},        {"a row above it", {{-1, 0, 1}}},
      {"a span past the right edge", {{1, w - 2, 3}}}, {"a span left of it", {{1, -1, 2}}},
      {"a span of negative width", {{1, 3, -1}}},
  };
  for (const auto& [what, spans] : requests) {
    SCOPED_TRACE(what);
    // Room for 64 rows, far more than the one or two that a request names.
    std::vector<std::uint16_t> out(64 * static_cast<std::size_t>(w) * e.format.channels);
    EXPECT_THROW(source->ReadSpans(spans, out.data()), std::invalid_argument);
  }
  // Read from the same source after all the refusals, which must have left its state intact.
  const std::vector<TRowSpan> good = {{1, 0, w}, {h - 1, 0, w}};
  EXPECT_EQ(ReadSpansOf(*source, good), Cut(e, good));
}

TEST_P(PictureReaders, LookOnTheSurfaceAsTheSamePixelsInABmp) {
  const Expected e = GetParam().expected();
  // Adding 32767, half the divisor, rounds to the nearest value: 32768 becomes 128, where plain
  // division would give 127.
  const auto to8 = [&](std::uint16_t v) {
    return e.format.maxValue == 255 ? v : (v * 255u + 32767) / 65535;
  };
  std::vector<std::vector<TColor>> rows(static_cast<std::size_t>(e.format.height));
  for (std::int64_t y = 0; y < e.format.height; ++y)
    for (std::int64_t x = 0; x < e.format.width; ++x) {
      const std::uint16_t* p = &e.values[(y * e.format.width + x) * e.format.channels];
      // Grey is repeated in all three colours, because the BMP is written with 24 bits a pixel.
      rows[y].push_back(e.format.channels == 1 ? RGBColor(to8(p[0]), to8(p[0]), to8(p[0]))
                                               : RGBColor(to8(p[0]), to8(p[1]), to8(p[2])));
    }
  // Both canvases have the same size and start alike, so the comparison also covers the area
  // outside a small picture.
  TMemoryCanvas bmp(361, 249), picture(361, 249);
  bmp.Draw(0, 0, BitmapFrom(Rgb24Bmp(rows)));
  picture.Draw(0, 0, Load(GetParam().file()));
  EXPECT_EQ(picture.Pixels(), bmp.Pixels());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PictureReaders, ::testing::ValuesIn(Cases()),
                         [](const auto& info) {
                           std::string name;
                           for (const char ch : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace rp::test
