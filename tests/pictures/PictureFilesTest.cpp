// Files the PNG, TIFF and JPEG readers refuse, with the message each gives; headers that declare
// more than the file holds (bombs); files cut short, which a surface shows as black past their
// end and a reader of samples reports.
#include <gtest/gtest.h>

#include "graphics/Exceptions.h"
#include "graphics/Interrupt.h"
#include "graphics/MemoryCanvas.h"
#include "pictures/LoadPicture.h"
#include "pictures/PictureReader.h"
#include "pictures/TiffReader.h"
#include "support/BmpWriter.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

constexpr std::uint16_t kShort = 3, kLong = 4;

// A grey 8-bit TIFF of `width` x `height` in one strip of `data`, with tags added or replaced.
Bytes GreyTiff(std::uint32_t width, std::uint32_t height, const Bytes& data,
               std::vector<TiffTag> changes = {}) {
  std::vector<TiffTag> tags = {{256, kLong, {width}},
                               {257, kLong, {height}},
                               {258, kShort, {8}},
                               {259, kShort, {1}},
                               {262, kShort, {1}},
                               {273, kLong, {0}},
                               {277, kShort, {1}},
                               {278, kLong, {height}},
                               {279, kLong, {static_cast<std::uint32_t>(data.size())}}};
  for (const TiffTag& c : changes) {
    const auto at = std::find_if(tags.begin(), tags.end(), [&](auto& t) { return t.tag == c.tag; });
    if (at != tags.end())
      *at = c;
    else
      tags.push_back(c);
  }
  std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
  // Built twice: the strip offset is where the data lands.
  const Bytes first = BuildRawTiff(tags, data);
  for (TiffTag& t : tags)
    if (t.tag == 273 && t.values == std::vector<std::uint32_t>{0})
      t.values = {static_cast<std::uint32_t>(first.size() - data.size())};
  return BuildRawTiff(tags, data);
}

Bytes Png(std::uint32_t width, std::uint32_t height, const Bytes& idat, int bits = 8,
          int colorType = 0) {
  Bytes b = PngSignature();
  for (const Bytes& chunk : {PngChunk("IHDR", PngHeader(width, height, bits, colorType, 0)),
                             PngChunk("IDAT", idat), PngChunk("IEND", {})})
    b.insert(b.end(), chunk.begin(), chunk.end());
  return b;
}

class PictureFiles : public ::testing::Test {
 protected:
  TBitmap Load(const Bytes& bytes) {
    WriteFile(dir_ / "picture", bytes);
    return LoadPicture((dir_ / "picture").string());
  }
  // The message of what loading the file throws, or "" when it loads.
  std::string LoadMessage(const Bytes& bytes) {
    try {
      Load(bytes);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }
  TempDir dir_;
};

TEST_F(PictureFiles, RefusedKindsNameWhatIsNotSupported) {
  struct Refused {
    std::string name;
    Bytes file;
    std::string message;
  };
  const Bytes data(64, 0);
  const std::vector<Refused> cases = {
      {"TIFF float", GreyTiff(2, 2, data, {{258, kShort, {32}}, {339, kShort, {3}}}),
       "TIFF with float samples is not supported"},
      {"TIFF signed", GreyTiff(2, 2, data, {{339, kShort, {2}}}),
       "TIFF with signed samples is not supported"},
      {"TIFF CMYK",
       GreyTiff(2, 2, data, {{258, kShort, {8, 8, 8, 8}}, {262, kShort, {5}}, {277, kShort, {4}}}),
       "TIFF with CMYK colours is not supported"},
      {"TIFF YCbCr subsampled",
       GreyTiff(2, 2, data,
                {{258, kShort, {8, 8, 8}},
                 {262, kShort, {6}},
                 {277, kShort, {3}},
                 {530, kShort, {2, 2}}}),
       "TIFF with YCbCr colours is not supported"},
      {"TIFF in sample planes",
       GreyTiff(2, 2, data,
                {{258, kShort, {8, 8, 8}},
                 {262, kShort, {2}},
                 {277, kShort, {3}},
                 {284, kShort, {2}},
                 {273, kLong, {200, 210, 220}},
                 {279, kLong, {4, 4, 4}}}),
       "TIFF with more than one sample plane is not supported"},
      {"TIFF 12-bit", GreyTiff(2, 2, data, {{258, kShort, {12}}}),
       "TIFF with 12-bit grey samples is not supported"},
      {"TIFF CCITT", GreyTiff(2, 2, data, {{258, kShort, {1}}, {259, kShort, {4}}}),
       "TIFF with CCITT compression is not supported"},
      {"TIFF unknown compression", GreyTiff(2, 2, data, {{259, kShort, {12345}}}),
       "TIFF with compression scheme 12345 is not supported"},
      {"TIFF L*a*b*", GreyTiff(2, 2, data, {{262, kShort, {8}}}),
       "TIFF with L*a*b* colours is not supported"},
      {"JPEG CMYK", BuildJpeg(Pattern(8, 8, 4, 8), {}), "JPEG with CMYK colours is not supported"},
      {"PNG with a broken header",
       [] {
         Bytes b = Png(4, 4, {});
         b[29] ^= 1;  // the IHDR's CRC
         return b;
       }(),
       "PNG: IHDR: CRC error"},
      {"TIFF with a tag's value out of range (libtiff's own message, said once)",
       GreyTiff(2, 2, data, {{284, kShort, {7}}}),
       "TIFF: Bad value 7 for \"PlanarConfiguration\" tag"},
      {"TIFF whose directory is past the end", Bytes{'I', 'I', 42, 0, 0, 0, 0, 1},
       "TIFF: the file ends inside its header"},
      {"JPEG that is only a start", Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 0},
       "JPEG: JPEG datastream contains no image"},
  };
  for (const Refused& c : cases) EXPECT_EQ(LoadMessage(c.file), c.message) << c.name;
}

TEST_F(PictureFiles, BombsAreRefusedOrReadWithoutDecodingWhatIsNotShown) {
  constexpr std::uint32_t kHuge = 0x7FFFFFFF;
  // Headers that declare 2^31-1 x 2^31-1 pixels.
  EXPECT_EQ(LoadMessage(Png(kHuge, kHuge, {0x78, 0x9C})),
            "PNG: the file's image data, 2 bytes, is too short for rows of 2147483647 pixels");
  {
    // Only image data makes rows: 64 KB of another chunk, or after the end, do not count. Rows
    // that the data could make but that are too wide to hold are refused as well.
    Bytes padded = PngSignature();
    for (const Bytes& chunk :
         {PngChunk("IHDR", PngHeader(1000000, 5, 8, 0, 0)), PngChunk("tEXt", Bytes(65536, 'a')),
          PngChunk("IDAT", Bytes(16, 0)), PngChunk("IEND", {})})
      padded.insert(padded.end(), chunk.begin(), chunk.end());
    padded.resize(padded.size() + 65536);
    EXPECT_EQ(LoadMessage(padded),
              "PNG: the file's image data, 16 bytes, is too short for rows of 1000000 pixels");
    EXPECT_EQ(LoadMessage(Png(5000000, 1, Bytes(5000, 0))),
              "PNG: rows of 5000000 pixels are too wide to read");
  }
  const Bytes tiff = GreyTiff(kHuge, kHuge, Bytes(16, 0));
  EXPECT_EQ(LoadMessage(tiff), "TIFF: the file, " + std::to_string(tiff.size()) +
                                   " bytes, is too short for rows of 2147483647 pixels");
  // JPEG sizes stop at 65535: the largest libjpeg takes, 65500 x 65500, in a file of a 16 x 16.
  const Bytes small = BuildJpeg(Pattern(16, 16, 1, 8), {});
  const Bytes progressive = BuildJpeg(Pattern(16, 16, 1, 8), {.progressive = true});
  // Refused as too large to hold before the file is walked for its image data; a header within
  // that bound is refused for the data it lacks.
  EXPECT_EQ(LoadMessage(RedeclaredJpeg(progressive, 65500, 65500)),
            "JPEG: progressive pictures of 65500 x 65500 pixels are too large to read");
  EXPECT_EQ(LoadMessage(RedeclaredJpeg(progressive, 16000, 16000))
                .rfind("JPEG: the file's image data, ", 0),
            0u);
  {
    // A single scan is decoded row by row: the rows shown, and no more, come out grey.
    const TBitmap picture = Load(RedeclaredJpeg(small, 65500, 65500));
    TMemoryCanvas surface(361, 249);
    surface.Draw(0, 0, picture);
    EXPECT_EQ(picture.Width(), 65500);
  }
  EXPECT_EQ(LoadMessage(BuildJpeg(Pattern(16, 16, 1, 8), {.manyScans = true})), "");
  {
    const TBitmap picture = Load(BuildJpeg(Pattern(16, 16, 1, 8), {.manyScans = true}));
    TMemoryCanvas surface(361, 249);
    try {
      surface.Draw(0, 0, picture);
      ADD_FAILURE() << "a JPEG of 127 scans was read";
    } catch (const EPictureError& e) {
      EXPECT_EQ(e.Message(), "JPEG: the file has more than 100 scans");
    }
  }
  // Millions of strips, and a strip far past the end of the file.
  const Bytes strips =
      GreyTiff(1, 5000000, Bytes(16, 0),
               {{278, kLong, {1}}, {273, kLong, {8}, 5000000}, {279, kLong, {1}, 5000000}});
  EXPECT_EQ(LoadMessage(strips), "TIFF: the file, " + std::to_string(strips.size()) +
                                     " bytes, is too short for its 5000000 strips");
  {
    const TBitmap picture = Load(GreyTiff(8, 8, Bytes(64, 200), {{273, kLong, {0xFFFFFF00}}}));
    TMemoryCanvas surface(361, 249);
    surface.Draw(0, 0, picture);
    EXPECT_EQ(surface.Pixel(0, 0), clBlack);
    EXPECT_EQ(surface.Pixel(7, 7), clBlack);
    std::vector<std::uint16_t> out(8);
    const TRowSpan span{3, 0, 8};
    try {
      picture.Samples()->ReadSpans({&span, 1}, out.data());
      ADD_FAILURE() << "a strip past the end was read";
    } catch (const EPictureCutShort& e) {
      EXPECT_EQ(e.Message(), "TIFF: the file ends before row 3 is complete");
    }
  }
  {
    // A PNG that inflates to 2 GB: the rows shown, and a row near the top, decode what they need.
    const TBitmap picture = Load(InflatingPng(100000, 20000));
    TMemoryCanvas surface(361, 249);
    surface.Draw(0, 0, picture);
    EXPECT_EQ(surface.Pixel(360, 248), clBlack);
    std::vector<std::uint16_t> out(10, 7);
    const TRowSpan span{400, 99990, 10};
    picture.Samples()->ReadSpans({&span, 1}, out.data());
    EXPECT_EQ(out, std::vector<std::uint16_t>(10, 0));
  }
}

// A grey 8-bit TIFF of `s` with its directory first: in strips of `rows` rows, or in tiles of
// `tile` x `tile` pixels.
Bytes RawTiff(const Samples& s, std::uint32_t rows, std::uint32_t tile = 0) {
  Bytes data;
  std::vector<std::uint32_t> offsets, counts;
  const auto w = static_cast<std::uint32_t>(s.width), h = static_cast<std::uint32_t>(s.height);
  if (tile == 0) {
    for (std::uint32_t y = 0; y < h; y += rows) {
      offsets.push_back(static_cast<std::uint32_t>(data.size()));
      const std::uint32_t n = std::min(rows, h - y) * w;
      data.insert(data.end(), s.values.begin() + y * w, s.values.begin() + y * w + n);
      counts.push_back(n);
    }
  } else {
    for (std::uint32_t ty = 0; ty < h; ty += tile)
      for (std::uint32_t tx = 0; tx < w; tx += tile) {
        offsets.push_back(static_cast<std::uint32_t>(data.size()));
        for (std::uint32_t y = ty; y < ty + tile; ++y)
          for (std::uint32_t x = tx; x < tx + tile; ++x)
            data.push_back(y < h && x < w ? static_cast<std::uint8_t>(s.values[y * w + x]) : 0);
        counts.push_back(tile * tile);
      }
  }
  const auto build = [&](std::uint32_t base) {
    std::vector<std::uint32_t> at = offsets;
    for (auto& o : at) o += base;
    std::vector<TiffTag> tags = {{256, kLong, {w}},  {257, kLong, {h}},  {258, kShort, {8}},
                                 {259, kShort, {1}}, {262, kShort, {1}}, {277, kShort, {1}}};
    if (tile == 0) {
      tags.push_back({273, kLong, at});
      tags.push_back({278, kLong, {rows}});
      tags.push_back({279, kLong, counts});
    } else {
      tags.push_back({322, kLong, {tile}});
      tags.push_back({323, kLong, {tile}});
      tags.push_back({324, kLong, at});
      tags.push_back({325, kLong, counts});
    }
    std::sort(tags.begin(), tags.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    return BuildRawTiff(tags, data);
  };
  const Bytes first = build(0);
  return build(static_cast<std::uint32_t>(first.size() - data.size()));
}

// Each format's picture of 64 x 40, grey.
struct CutCase {
  std::string name;
  Bytes file;
};

std::vector<CutCase> CutCases() {
  const Samples s = Pattern(64, 40, 1, 8);
  return {{"PNG", BuildPng(s, {})},
          {"PNG interlaced", BuildPng(s, {.interlaced = true})},
          {"TIFF in strips", RawTiff(s, 8)},
          {"TIFF in tiles", RawTiff(s, 0, 16)},
          {"JPEG", BuildJpeg(s, {.quality = 100})},
          {"JPEG progressive", BuildJpeg(s, {.quality = 100, .progressive = true})}};
}

TEST_F(PictureFiles, CutShortIsBlackOnTheSurfaceAndAnErrorAsSamples) {
  for (const CutCase& c : CutCases()) {
    SCOPED_TRACE(c.name);
    const TBitmap whole = Load(c.file);
    TMemoryCanvas full(64, 40);
    full.Draw(0, 0, whole);
    // Cut where two thirds of the file are left: the file ends inside the pixels.
    Bytes cut(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(c.file.size() * 2 / 3));
    const TBitmap picture = Load(cut);
    TMemoryCanvas surface(64, 40);
    surface.Draw(0, 0, picture);
    // Rows are as in the whole file up to some row, then black; the last row is black.
    int y = 0;
    while (y < 40 &&
           std::equal(surface.Pixels().begin() + y * 64, surface.Pixels().begin() + (y + 1) * 64,
                      full.Pixels().begin() + y * 64))
      ++y;
    for (int r = y; r < 40; ++r)
      for (int x = 0; x < 64; ++x)
        if (surface.Pixel(x, r) != clBlack && r > y + 16) {  // a JPEG block row may be partly made
          ADD_FAILURE() << "pixel " << x << ", " << r << " past the end is not black";
          r = 40;
          break;
        }
    EXPECT_EQ(surface.Pixel(63, 39), clBlack);

    std::vector<TRowSpan> all;
    for (int r = 0; r < 40; ++r) all.push_back({r, 0, 64});
    std::vector<std::uint16_t> out(64 * 40);
    try {
      picture.Samples()->ReadSpans(all, out.data());
      ADD_FAILURE() << "a file cut short was read whole";
    } catch (const EPictureCutShort& e) {
      EXPECT_NE(e.Message().find(": the file ends before "), std::string::npos) << e.Message();
    }
  }
}

TEST_F(PictureFiles, TiffColourMapEntriesGiveTheirHighByte) {
  // A 256-colour palette picture whose pixels are the indices 0 to 255. Pillow writes each
  // colour v as v * 256, libtiff's tools as v * 257: both are v. Other 16-bit entries give their
  // high byte, as libtiff, Pillow and vips read them.
  struct Map {
    std::string name;
    std::uint32_t (*entry)(std::uint32_t i);
    std::uint16_t (*expected)(std::uint32_t i);
  };
  const std::vector<Map> maps = {
      {"v * 256", [](std::uint32_t i) { return i * 256; },
       [](std::uint32_t i) { return static_cast<std::uint16_t>(i); }},
      {"v * 257", [](std::uint32_t i) { return i * 257; },
       [](std::uint32_t i) { return static_cast<std::uint16_t>(i); }},
      {"any 16-bit value", [](std::uint32_t i) { return (i * 40503 + 12345) & 0xFFFF; },
       [](std::uint32_t i) {
         return static_cast<std::uint16_t>(((i * 40503 + 12345) & 0xFFFF) >> 8);
       }},
  };
  Bytes indices(256);
  for (int i = 0; i < 256; ++i) indices[i] = static_cast<std::uint8_t>(i);
  for (const Map& m : maps) {
    SCOPED_TRACE(m.name);
    std::vector<std::uint32_t> colours;
    for (int channel = 0; channel < 3; ++channel)
      for (std::uint32_t i = 0; i < 256; ++i) colours.push_back(m.entry((i + channel * 85) % 256));
    const TBitmap picture =
        Load(GreyTiff(256, 1, indices, {{262, kShort, {3}}, {320, kShort, colours}}));
    std::vector<std::uint16_t> out(256 * 3);
    const TRowSpan span{0, 0, 256};
    picture.Samples()->ReadSpans({&span, 1}, out.data());
    for (std::uint32_t i = 0; i < 256; ++i)
      for (std::uint32_t channel = 0; channel < 3; ++channel)
        ASSERT_EQ(out[i * 3 + channel], m.expected((i + channel * 85) % 256))
            << "index " << i << ", channel " << channel;
  }
}

// Every row of a picture's samples, and the row that EPictureCutShort names (the height when
// the whole picture was read).
struct AllRows {
  std::vector<std::uint16_t> values;
  std::int64_t cutRow = 0;
};
AllRows ReadAllRows(const TSampleSource& source) {
  const TSampleFormat& f = source.Format();
  std::vector<TRowSpan> spans;
  for (std::int64_t y = 0; y < f.height; ++y) spans.push_back({y, 0, f.width});
  AllRows r{std::vector<std::uint16_t>(static_cast<std::size_t>(f.width * f.height * f.channels)),
            f.height};
  try {
    source.ReadSpans(spans, r.values.data());
  } catch (const EPictureCutShort& e) {
    const std::string prefix = "TIFF: the file ends before row ";
    EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
    r.cutRow = std::stoll(e.Message().substr(prefix.size()));
  }
  return r;
}

TEST_F(PictureFiles, TiffCutShortKeepsEveryRowTheFileHolds) {
  // Each compression in strips of 8 rows, in one strip and in 16 x 16 tiles, with the pixel data
  // last, cut by 1, 3, 4, 7 and 300 bytes. The rows before the one the reader names are the whole
  // file's, and every other sample is the whole file's or zero; a cut of one byte loses at most
  // the last rows of the last strip or tile, never the whole of it, and none of Deflate's.
  const Samples s = Pattern(45, 40, 3, 8);
  const std::vector<std::pair<std::string, int>> compressions = {
      {"uncompressed", 1}, {"LZW", 5}, {"Deflate", 8}, {"PackBits", 32773}};
  for (const auto& [compressionName, compression] : compressions) {
    const std::vector<std::pair<std::string, TiffOptions>> layouts = {
        {"strips of 8 rows", {.photometric = 2, .compression = compression, .rowsPerStrip = 8}},
        {"one strip", {.photometric = 2, .compression = compression}},
        {"16 x 16 tiles",
         {.photometric = 2, .compression = compression, .tileWidth = 16, .tileHeight = 16}}};
    for (const auto& [layoutName, options] : layouts) {
      const Bytes whole = DataLastTiff(BuildTiff(s, options));
      const AllRows expected = ReadAllRows(*Load(whole).Samples());
      ASSERT_EQ(expected.cutRow, 40);
      ASSERT_EQ(expected.values, s.values);
      for (const std::size_t cut : {1, 3, 4, 7, 300}) {
        SCOPED_TRACE(compressionName + " in " + layoutName + ", cut by " + std::to_string(cut));
        const Bytes file(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
        const AllRows got = ReadAllRows(*Load(file).Samples());
        const std::size_t row = 45 * 3;
        const auto before = static_cast<std::ptrdiff_t>(got.cutRow * row);
        EXPECT_TRUE(
            std::equal(got.values.begin(), got.values.begin() + before, expected.values.begin()));
        for (std::size_t i = static_cast<std::size_t>(before); i < got.values.size(); ++i)
          if (got.values[i] != 0 && got.values[i] != expected.values[i]) {
            ADD_FAILURE() << "sample " << i << " is neither the file's nor zero";
            break;
          }
        if (cut == 1) {
          EXPECT_GT(got.cutRow, 32);
        }
        // Deflate's data ends with a 4-byte checksum: a cut inside it leaves every row whole.
        if (cut <= 4 && compression == 8) {
          EXPECT_EQ(got.cutRow, 40);
          EXPECT_EQ(got.values, expected.values);
        }
      }
    }
  }
}

// The TIFF reader of a loaded picture.
const TTiffSamples& TiffOf(const TBitmap& picture) {
  return dynamic_cast<const TTiffSamples&>(*picture.Samples());
}

TEST_F(PictureFiles, TiffReadInAscendingCallsDecodesEachStripOrTileOnce) {
  // A profile reads its band in pieces, each a call whose rows come after the last call's: the
  // strip or tile row being read is kept between calls, not decoded again. One strip of 540 KB
  // is decoded a row at a time; the strips of 32 rows and the tiles whole.
  const Samples s = Pattern(600, 300, 3, 8);
  const std::vector<std::pair<std::string, TiffOptions>> cases = {
      {"LZW in one strip", {.photometric = 2, .compression = 5}},
      {"LZW in strips of 32 rows", {.photometric = 2, .compression = 5, .rowsPerStrip = 32}},
      {"Deflate in 64 x 64 tiles",
       {.photometric = 2, .compression = 8, .tileWidth = 64, .tileHeight = 64}}};
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    const TBitmap picture = Load(BuildTiff(s, options));
    const TTiffSamples& tiff = TiffOf(picture);
    std::uint64_t decodes = 0;
    for (std::int64_t first = 0; first < 30; first += 10) {
      std::vector<TRowSpan> spans;
      for (std::int64_t y = first; y < first + 10; ++y) spans.push_back({y, 0, 600});
      std::vector<std::uint16_t> out(10 * 600 * 3);
      tiff.ReadSpans(spans, out.data());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), s.values.begin() + first * 600 * 3));
      if (first == 0)
        decodes = tiff.Decodes();
      else
        EXPECT_EQ(tiff.Decodes(), decodes) << "rows from " << first << " decoded again";
    }
    EXPECT_GT(decodes, 0u);
  }
}

// What a read of every row in calls of `rows` rows gives: the samples, the row a file cut short
// ends before, the message of a file that cannot be decoded, and the decodes it took.
struct CallsRead {
  std::vector<std::uint16_t> values;
  std::int64_t cutRow = -1;
  std::string error;
  std::uint64_t decodes = 0;
  std::uint64_t mostDecoded = 0;  // bytes of one strip or tile held decoded at once
};
CallsRead ReadInCalls(const TBitmap& picture, std::int64_t rows, std::uint64_t keep = 0) {
  const TTiffSamples& tiff = TiffOf(picture);
  if (keep > 0) tiff.KeepAtMost(keep);
  const TSampleFormat& f = tiff.Format();
  CallsRead r;
  r.values.assign(static_cast<std::size_t>(f.width * f.height * f.channels), 0);
  for (std::int64_t first = 0; first < f.height && r.error.empty(); first += rows) {
    std::vector<TRowSpan> spans;
    for (std::int64_t y = first; y < std::min(f.height, first + rows); ++y)
      spans.push_back({y, 0, f.width});
    try {
      tiff.ReadSpans(spans, r.values.data() + first * f.width * f.channels);
    } catch (const EPictureCutShort& e) {
      if (r.cutRow < 0) r.cutRow = std::stoll(e.Message().substr(31));
    } catch (const EPictureError& e) {
      r.error = e.Message();
    }
  }
  r.decodes = tiff.Decodes();
  r.mostDecoded = tiff.MostDecodedBytes();
  return r;
}

// The codecs whose rows of tiles too large to keep are read as streams: Deflate, LZW and
// PackBits decoded a row at a time, uncompressed rows read where they lie.
const std::vector<std::pair<std::string, int>> kStreamedCompressions = {
    {"Deflate", 8}, {"LZW", 5}, {"PackBits", 32773}, {"uncompressed", 1}};

TEST_F(PictureFiles, TiffRowOfTilesLargerThanWhatIsKeptIsDecodedOnce) {
  // A profile across a wide picture reads a few rows of every tile in each call. When the row of
  // tiles decodes to more than is kept, each tile is decoded as a stream a row at a time, once
  // for the whole read (it was decoded whole again for every call), and gives what libtiff does:
  // differences along the row undone, 16-bit samples of either byte order. 200 x 70 pixels in
  // 32 x 32 tiles: 7 across, 3 down; in 64 x 64 tiles of 16-bit RGB, 24 KiB each, LZW's codes
  // reach 12 bits and its table is filled and cleared.
  struct Case {
    std::string name;
    Samples s;
    TiffOptions options;
  };
  for (const auto& [compressionName, compression] : kStreamedCompressions) {
    const TiffOptions tiles{.compression = compression, .tileWidth = 32, .tileHeight = 32};
    // Differences along the row are LZW's and Deflate's.
    const int differences = compression == 5 || compression == 8 ? 2 : 1;
    const auto with = [&](TiffOptions o, int photometric, int predictor, bool bigEndian) {
      o.photometric = photometric, o.predictor = predictor, o.bigEndian = bigEndian;
      return o;
    };
    TiffOptions large = with(tiles, 2, 1, false);
    large.tileWidth = large.tileHeight = 64;
    const std::vector<Case> cases = {
        {"8-bit grey", Pattern(200, 70, 1, 8), with(tiles, 1, 1, false)},
        {"8-bit grey, differences", Pattern(200, 70, 1, 8), with(tiles, 1, differences, false)},
        {"8-bit grey, big-endian", Pattern(200, 70, 1, 8), with(tiles, 1, 1, true)},
        {"8-bit RGB, differences", Pattern(200, 70, 3, 8), with(tiles, 2, differences, false)},
        {"16-bit grey", Pattern(200, 70, 1, 16), with(tiles, 1, 1, false)},
        {"16-bit grey, big-endian", Pattern(200, 70, 1, 16), with(tiles, 1, 1, true)},
        {"16-bit RGB, differences", Pattern(200, 70, 3, 16), with(tiles, 2, differences, false)},
        {"16-bit RGB, differences, big-endian", Pattern(200, 70, 3, 16),
         with(tiles, 2, differences, true)},
        {"16-bit RGB in 64 x 64 tiles", Pattern(200, 70, 3, 16), large}};
    for (const Case& c : cases) {
      SCOPED_TRACE(compressionName + ", " + c.name);
      const Bytes file = BuildTiff(c.s, c.options);
      const CallsRead whole = ReadInCalls(Load(file), 70);
      ASSERT_EQ(whole.values, c.s.values);
      // Kept: 1 KiB, less than one tile.
      const CallsRead calls = ReadInCalls(Load(file), 5, 1024);
      EXPECT_EQ(calls.values, c.s.values);
      const auto across =
          static_cast<std::uint64_t>((200 + c.options.tileWidth - 1) / c.options.tileWidth);
      const auto down =
          static_cast<std::uint64_t>((70 + c.options.tileHeight - 1) / c.options.tileHeight);
      EXPECT_EQ(calls.decodes, across * down);
      EXPECT_EQ(calls.cutRow, -1);
      EXPECT_EQ(calls.error, "");
    }
  }
}

TEST_F(PictureFiles, TiffStreamedTileStartsAgainForRowsItHasPassed) {
  // A call that goes back up the row of tiles being streamed decodes each tile again from its
  // start, rather than giving the rows it last made.
  const Samples s = Pattern(200, 70, 1, 8);
  for (const auto& [name, compression] : kStreamedCompressions) {
    if (compression == 1) continue;  // uncompressed rows are read where they lie, in any order
    SCOPED_TRACE(name);
    const TBitmap picture = Load(BuildTiff(
        s, {.compression = compression, .tileWidth = 32, .tileHeight = 32, .predictor = 1}));
    const TTiffSamples& tiff = TiffOf(picture);
    tiff.KeepAtMost(1024);
    std::uint64_t decodes = 0;
    for (const std::int64_t first : {10, 2}) {
      SCOPED_TRACE("rows from " + std::to_string(first));
      std::vector<TRowSpan> spans;
      for (std::int64_t y = first; y < first + 5; ++y) spans.push_back({y, 0, 200});
      std::vector<std::uint16_t> out(5 * 200);
      tiff.ReadSpans(spans, out.data());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), s.values.begin() + first * 200));
      EXPECT_EQ(tiff.Decodes(), decodes + 7);
      decodes = tiff.Decodes();
    }
  }
}

TEST_F(PictureFiles, TiffStreamedTilesCutShortOrCorruptReadAsWhenDecodedWhole) {
  // A row of tiles too large to keep, its data last in the file and cut inside the last tile's
  // data (or Deflate's checksum, which loses no row), or with a byte of the last tile's data
  // changed (in rows that are read, or in Deflate's checksum after rows that are not): the same
  // rows, zeros, row cut short at and message as when the tiles are decoded whole.
  const Samples s = Pattern(200, 70, 1, 8);
  for (const auto& [compressionName, compression] : kStreamedCompressions) {
    const Bytes whole =
        DataLastTiff(BuildTiff(s, {.compression = compression, .tileWidth = 32, .tileHeight = 32}));
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::size_t cut : {2, 40, 300}) {
      files.emplace_back("cut by " + std::to_string(cut),
                         Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)));
    }
    for (const std::size_t at : {2, 20, 100}) {
      Bytes changed = whole;
      changed[changed.size() - at] ^= 0x5A;
      files.emplace_back("byte " + std::to_string(at) + " from the end changed", changed);
    }
    for (const auto& [name, file] : files) {
      SCOPED_TRACE(compressionName + ", " + name);
      const CallsRead decoded = ReadInCalls(Load(file), 5);
      const CallsRead streamed = ReadInCalls(Load(file), 5, 1024);
      // Deflate's checksum finds every change.
      if (compression == 8) {
        EXPECT_EQ(decoded.error.empty(), name.find("changed") == std::string::npos)
            << decoded.error;
      }
      EXPECT_EQ(streamed.values, decoded.values);
      EXPECT_EQ(streamed.cutRow, decoded.cutRow);
      EXPECT_EQ(streamed.error, decoded.error);
    }
  }
}

TEST_F(PictureFiles, TiffLargeStreamedTilesAreCheckedARowAtATime) {
  // A tile larger than 4 MiB is not decoded whole to check its data before it is streamed (that
  // held the whole tile): it is run through a row at a time. What is read is what libtiff's
  // whole decode gives (kept: 64 MiB, so that the tile is decoded whole), the data intact, cut
  // short or changed near its end.
  const Samples s = Pattern(2050, 2050, 1, 8);
  for (const auto& [compressionName, compression] : kStreamedCompressions) {
    if (compression == 1) continue;  // uncompressed rows are read where they lie, unchecked
    const Bytes whole = DataLastTiff(
        BuildTiff(s, {.compression = compression, .tileWidth = 2064, .tileHeight = 2064}));
    std::vector<std::pair<std::string, Bytes>> files = {{"intact", whole}};
    files.emplace_back("cut by 300", Bytes(whole.begin(), whole.end() - 300));
    Bytes changed = whole;
    changed[changed.size() - 20] ^= 0x5A;
    files.emplace_back("a byte near the end changed", changed);
    for (const auto& [name, file] : files) {
      SCOPED_TRACE(compressionName + ", " + name);
      const CallsRead decoded = ReadInCalls(Load(file), 512, std::uint64_t{64} << 20);
      const CallsRead streamed = ReadInCalls(Load(file), 512);
      if (name == "intact") {
        EXPECT_EQ(streamed.values, s.values);
        EXPECT_EQ(streamed.decodes, 1u);
        EXPECT_EQ(streamed.mostDecoded, 0u);  // rows only, never the tile
      }
      EXPECT_EQ(streamed.values, decoded.values);
      EXPECT_EQ(streamed.cutRow, decoded.cutRow);
      EXPECT_EQ(streamed.error, decoded.error);
    }
  }
}

// A grey 8-bit TIFF of one row, Deflate-compressed, as its data alone.
Bytes DeflatedRow(int width) {
  const Bytes tiff = DataLastTiff(BuildTiff(Pattern(width, 1, 1, 8), {.compression = 8}));
  return Bytes(tiff.begin() + 8 + 2 + 12 * 9 + 4, tiff.end());  // after a directory of 9 tags
}

// A grey 8-bit TIFF of `width` x `height` in strips of one row whose data is `data`, each strip
// at `data` plus its shift.
Bytes StripsAt(std::uint32_t width, std::uint32_t height, const Bytes& data,
               std::vector<std::uint32_t> shifts, std::uint16_t compression = 8) {
  const auto n = static_cast<std::uint32_t>(shifts.size());
  std::vector<std::uint32_t> offsets = shifts;
  const auto build = [&] {
    return BuildRawTiff(
        {{256, kLong, {width}},
         {257, kLong, {height}},
         {258, kShort, {8}},
         {259, kShort, {compression}},
         {262, kShort, {1}},
         {273, kLong, offsets},
         {277, kShort, {1}},
         {278, kLong, {1}},
         {279, kLong, std::vector<std::uint32_t>(n, static_cast<std::uint32_t>(data.size() - n))}},
        data);
  };
  const Bytes first = build();
  for (std::size_t i = 0; i < n; ++i)
    offsets[i] = static_cast<std::uint32_t>(first.size() - data.size()) + shifts[i];
  return build();
}

TEST_F(PictureFiles, TiffStripsThatShareTheirDataAreDecodedOnce) {
  // 2000 strips of one row 4000 pixels wide, all at the same place: a column down the picture
  // decodes that data once.
  Bytes row = DeflatedRow(4000);
  row.push_back(0);  // room for the shifts StripsAt takes off the byte count
  const TBitmap picture = Load(StripsAt(4000, 2000, row, std::vector<std::uint32_t>(2000, 0)));
  const TTiffSamples& tiff = TiffOf(picture);
  std::vector<TRowSpan> column;
  for (std::int64_t y = 0; y < 2000; ++y) column.push_back({y, 0, 1});
  std::vector<std::uint16_t> out(2000);
  tiff.ReadSpans(column, out.data());
  EXPECT_EQ(tiff.Decodes(), 1u);
  EXPECT_EQ(out, std::vector<std::uint16_t>(2000, Pattern(4000, 1, 1, 8).values[0]));
}

// A grey 8-bit Deflate TIFF of one `size` x `size` tile whose data is `data`.
Bytes Tiled(std::uint32_t size, const Bytes& data) {
  return BuildRawTiff({{256, kLong, {size}},
                       {257, kLong, {size}},
                       {258, kShort, {8}},
                       {259, kShort, {8}},
                       {262, kShort, {1}},
                       {277, kShort, {1}},
                       {322, kLong, {size}},
                       {323, kLong, {size}},
                       {324, kLong, {134}},  // after a directory of 10 tags
                       {325, kLong, {static_cast<std::uint32_t>(data.size())}}},
                      data);
}

TEST_F(PictureFiles, TiffStripsAndTilesThatCannotBeRealAreRefused) {
  Bytes row = DeflatedRow(4000);
  row.push_back(0);
  const std::vector<std::pair<Bytes, std::string>> cases = {
      // Strips whose data overlaps in part: each would decode the same bytes again.
      {StripsAt(4000, 2, row, {0, 1}), "TIFF: strips 0 and 1 overlap in the file"},
      // A tile of 4 MiB made from 3000 bytes of Deflate data: no more than 3,096,000 can be.
      {Tiled(2048, Bytes(3000, 0)),
       "TIFF: tile 0's data, 3000 bytes, is too short for 4194304 bytes of pixels"},
      // A tile of 64.25 MiB, which the file's data could make: past the most a row may hold.
      {Tiled(8208, Bytes(70000, 0)), "TIFF: tiles of 8208 x 8208 pixels are too large to read"},
      // Rows of 5,000,000 pixels that 2000 strips share: 5 MB to keep decoded.
      {StripsAt(5000000, 2000, Bytes(8000, 0), std::vector<std::uint32_t>(2000, 0)),
       "TIFF: strips that share their data would keep 5000000 bytes decoded, more than the "
       "4194304 allowed"},
  };
  for (const auto& [file, message] : cases) EXPECT_EQ(LoadMessage(file), message);
}

// Real writers make tiles of many megabytes (2048 x 2048 of RGB with alpha is 16 MiB): they
// are read, whatever a bomb of the same size would be refused for.
TEST_F(PictureFiles, LargeRealTilesAreRead) {
  const Samples s = Pattern(2100, 2050, 3, 8);
  const TBitmap picture = Load(BuildTiff(
      s,
      {.photometric = 2, .compression = 8, .tileWidth = 2048, .tileHeight = 2048, .alpha = true}));
  for (const std::int64_t row : {0, 2047, 2049}) {
    std::vector<std::uint16_t> out(3 * 2100);
    const TRowSpan span{row, 0, 2100};
    picture.Samples()->ReadSpans({&span, 1}, out.data());
    const std::vector<std::uint16_t> want(
        s.values.begin() + static_cast<std::ptrdiff_t>(row * 2100 * 3),
        s.values.begin() + static_cast<std::ptrdiff_t>((row + 1) * 2100 * 3));
    EXPECT_TRUE(out == want) << "row " << row;
  }
}

TEST_F(PictureFiles, TiffDecodingStopsWhenTheRunIsInterrupted) {
  const Samples s = Pattern(600, 300, 3, 8);
  for (const TiffOptions& options :
       {TiffOptions{.photometric = 2, .compression = 5},
        TiffOptions{.photometric = 2, .compression = 8, .tileWidth = 64, .tileHeight = 64}}) {
    const TBitmap picture = Load(BuildTiff(s, options));
    SetInterrupt({[] { return true; }, [] { throw EPictureError("interrupted"); }});
    std::vector<std::uint16_t> out(600 * 3);
    const TRowSpan span{299, 0, 600};
    try {
      picture.Samples()->ReadSpans({&span, 1}, out.data());
      ADD_FAILURE() << "the decode went on";
    } catch (const EPictureError& e) {
      EXPECT_EQ(e.Message(), "interrupted");
    }
    SetInterrupt({});
    EXPECT_NO_THROW(picture.Samples()->ReadSpans({&span, 1}, out.data()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), s.values.begin() + 299 * 600 * 3));
  }
}

TEST_F(PictureFiles, EndingInsideTheHeaderFailsTheLoad) {
  for (const CutCase& c : CutCases()) {
    const Bytes head(c.file.begin(), c.file.begin() + 20);
    EXPECT_NE(LoadMessage(head).find("the file ends inside its header"), std::string::npos)
        << c.name << ": " << LoadMessage(head);
  }
}

TEST_F(PictureFiles, OnlyTheFirstBytesTellTheFormat) {
  // A PNG named .bmp is a PNG; a BMP named .png is a BMP; a BMP, even one cut short, has the BMP
  // reader's messages; a file of no known kind says so.
  const Bytes png = BuildPng(Pattern(5, 3, 3, 8), {.colorType = 2});
  WriteFile(dir_ / "p.bmp", png);
  EXPECT_EQ(LoadPicture((dir_ / "p.bmp").string()).Samples()->Format().channels, 3);
  WriteFile(dir_ / "b.png", Rgb24Bmp({{clWhite, clBlack}}));
  EXPECT_EQ(LoadPicture((dir_ / "b.png").string()).Width(), 2);
  const std::string unknown = "the file is not a BMP, PNG, TIFF or JPEG picture";
  EXPECT_EQ(LoadMessage(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), unknown);
  EXPECT_EQ(LoadMessage(Bytes{'h', 'e', 'l', 'l', 'o'}), unknown);
  EXPECT_EQ(LoadMessage(Bytes(5000, 'x')), unknown);
  EXPECT_EQ(LoadMessage(Bytes{'x'}), unknown);
  EXPECT_EQ(LoadMessage(Bytes{'B', 'M', 1}), "Stream read error");
  EXPECT_EQ(LoadMessage(Bytes{'B'}), "Stream read error");
  try {
    LoadPicture((dir_ / "none.png").string());
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + (dir_ / "none.png").string());
  }
}

// A palette of greys is a grey picture, whichever channel is asked for: the format says so, so
// that a chart does not name a channel; one colour in the palette makes it a colour picture.
TEST_F(PictureFiles, APaletteOfGreysIsGrey) {
  std::vector<TColor> greys, colours;
  for (int i = 0; i < 256; ++i) greys.push_back(RGBColor(i, i, i));
  colours = greys;
  colours[200] = RGBColor(200, 10, 10);
  const Samples indices = Pattern(4, 2, 1, 8);
  Bytes bmpPixels;
  for (int row = 1; row >= 0; --row) {
    for (int x = 0; x < 4; ++x) bmpPixels.push_back(static_cast<std::uint8_t>(row * 4 + x));
  }
  const auto bmp = [&](const std::vector<TColor>& palette) {
    BmpFields f;
    f.width = 4, f.height = 2, f.bitCount = 8, f.palette = palette, f.pixels = bmpPixels;
    return BuildBmp(f);
  };
  const struct {
    const char* what;
    Bytes file;
    bool grey;
  } cases[] = {
      {"BMP of greys", bmp(greys), true},
      {"BMP with a red", bmp(colours), false},
      {"24-bit BMP", Rgb24Bmp({{clWhite, clBlack}}), false},
      {"PNG of greys", BuildPng(indices, {.colorType = 3, .palette = greys}), true},
      {"PNG with a red", BuildPng(indices, {.colorType = 3, .palette = colours}), false},
      {"TIFF of greys", BuildTiff(indices, {.photometric = 3, .palette = greys}), true},
      {"TIFF with a red", BuildTiff(indices, {.photometric = 3, .palette = colours}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "p", c.file);
    EXPECT_EQ(OpenPicture((dir_ / "p").string())->Format().greyColours, c.grey);
  }
}

// A native caller opens the reader without a bitmap around it: the same format, samples and
// errors as the bitmap's samples.
TEST_F(PictureFiles, OpenPictureGivesTheReaderThatLoadPictureWraps) {
  struct Case {
    const char* name;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"PNG", BuildPng(Pattern(5, 3, 3, 8), {.colorType = 2})},
      {"BMP", Rgb24Bmp({{clWhite, clBlack}, {RGBColor(10, 20, 30), clWhite}})},
      {"an empty file", Bytes{}},
      {"a BMP cut inside its header", Bytes{'B', 'M', 1}},
      {"no format", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // The format and every sample, or the message of what opening throws.
  const auto outcome = [](const auto& open) {
    try {
      const std::shared_ptr<const TSampleSource> source = open();
      const TSampleFormat& f = source->Format();
      std::string text = std::to_string(f.width) + " x " + std::to_string(f.height) + " x " +
                         std::to_string(f.channels) + " to " + std::to_string(f.maxValue) + ":";
      for (const std::uint16_t v : ReadAllRows(*source).values) text += " " + std::to_string(v);
      return text;
    } catch (const Exception& e) {
      return "error: " + e.Message();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "picture", c.file);
    const std::string path = (dir_ / "picture").string();
    const std::string opened = outcome([&] { return OpenPicture(path); });
    EXPECT_EQ(opened, outcome([&] { return LoadPicture(path).Samples(); }));
    EXPECT_NE(opened, "");
  }
  EXPECT_EQ(outcome([&] { return OpenPicture((dir_ / "none.png").string()); }),
            "error: Cannot open file " + (dir_ / "none.png").string());
}

}  // namespace
}  // namespace rp::test
