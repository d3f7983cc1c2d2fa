// The JPEG reader's own paths: rows reached by skipping, for every sampling libjpeg writes,
// against the whole picture decoded with nothing skipped; reads that go on from the last one;
// pictures in several scans that their image data does not pay for; a run that ends during a
// decode.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "graphics/Interrupt.h"
#include "graphics/PictureFile.h"
#include "pictures/JpegReader.h"
#include "pictures/PictureReader.h"
#include "support/BmpWriter.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

struct SamplingCase {
  std::string name;
  int channels;
  std::vector<std::pair<int, int>> sampling;  // each component's h x v
};

// Every kind of upsampling libjpeg has: none, the fancy 2x1, 1x2 and 2x2, the merged ones, and
// the integer factors of 3 and 4 in each direction; chroma that differs between components; a
// component other than the first with the largest factors; grey in an iMCU row of 2 and 3 blocks.
std::vector<SamplingCase> Samplings() {
  std::vector<SamplingCase> c;
  for (const auto& [h, v] : std::vector<std::pair<int, int>>{{1, 1},
                                                             {2, 1},
                                                             {1, 2},
                                                             {2, 2},
                                                             {3, 1},
                                                             {1, 3},
                                                             {4, 1},
                                                             {1, 4},
                                                             {3, 2},
                                                             {2, 3},
                                                             {4, 2},
                                                             {2, 4}})
    c.push_back({std::to_string(h) + "x" + std::to_string(v), 3, {{h, v}, {1, 1}, {1, 1}}});
  c.push_back({"2x2_Cb_1x2_Cr_2x1", 3, {{2, 2}, {1, 2}, {2, 1}}});
  c.push_back({"4x1_chroma_2x1", 3, {{4, 1}, {2, 1}, {2, 1}}});
  c.push_back({"1x4_chroma_1x2", 3, {{1, 4}, {1, 2}, {1, 2}}});
  c.push_back({"1x1_Cb_2x2", 3, {{1, 1}, {2, 2}, {1, 1}}});
  c.push_back({"grey_1x1", 1, {{1, 1}}});
  c.push_back({"grey_2x2", 1, {{2, 2}}});
  c.push_back({"grey_1x3", 1, {{1, 3}}});
  c.push_back({"grey_4x2", 1, {{4, 2}}});
  return c;
}

void PrintTo(const SamplingCase& c, std::ostream* os) {
  *os << c.name;
}

struct Picture {
  std::shared_ptr<const TPictureFile> file;
  Samples expected;  // libjpeg's own decoding of every row, nothing skipped or cropped
};

class JpegSamplings : public ::testing::TestWithParam<std::tuple<SamplingCase, bool>> {
 protected:
  // 61 x 110: neither a whole number of blocks nor of iMCU rows.
  Picture Make() {
    const auto& [c, progressive] = GetParam();
    const Bytes jpeg = BuildJpeg(Pattern(61, 110, c.channels, 8),
                                 {.progressive = progressive, .sampling = c.sampling});
    WriteFile(dir_ / "p.jpg", jpeg);
    return {TPictureFile::Open((dir_ / "p.jpg").string()), DecodeJpeg(jpeg)};
  }
  TempDir dir_;
};

std::vector<std::uint16_t> Cut(const Samples& e, const std::vector<TRowSpan>& spans) {
  std::vector<std::uint16_t> out;
  const auto ch = static_cast<std::size_t>(e.channels);
  for (const TRowSpan& s : spans) {
    const auto at = e.values.begin() + (s.row * e.width + s.left) * ch;
    out.insert(out.end(), at, at + s.width * ch);
  }
  return out;
}

std::string Rows(const std::vector<TRowSpan>& spans) {
  std::string s;
  for (const TRowSpan& r : spans) s += std::to_string(r.row) + " ";
  return s;
}

TEST_P(JpegSamplings, RowsAfterASkipAreTheirOwn) {
  // Skips that start at every row of an iMCU row of up to 32 rows and run 2 to 23 rows on,
  // some columns only and all of them; then the same rows in calls of their own, each going
  // on from where the last stopped.
  const Picture p = Make();
  const std::vector<std::int64_t> steps = {0, 2, 5, 10, 17, 30, 47, 70};
  for (std::int64_t first = 0; first < 34; ++first) {
    std::vector<TRowSpan> spans;
    for (std::size_t i = 0; i < steps.size(); ++i)
      spans.push_back(i % 2 == 0 ? TRowSpan{first + steps[i], 0, 61}
                                 : TRowSpan{first + steps[i], 20 + first % 7, 9});
    TJpegSamples together(p.file);
    EXPECT_EQ(ReadSpansOf(together, spans), Cut(p.expected, spans)) << "rows " << Rows(spans);
    TJpegSamples apart(p.file);
    for (const TRowSpan& s : spans)
      EXPECT_EQ(ReadSpansOf(apart, {s}), Cut(p.expected, {s}))
          << "row " << s.row << " of " << Rows(spans);
  }
}

INSTANTIATE_TEST_SUITE_P(EverySampling, JpegSamplings,
                         ::testing::Combine(::testing::ValuesIn(Samplings()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "_progressive" : "_baseline");
                         });

class JpegReader : public ::testing::Test {
 protected:
  std::shared_ptr<const TPictureFile> Save(const Bytes& jpeg) {
    const auto path = dir_ / ("p" + std::to_string(++files_) + ".jpg");
    WriteFile(path, jpeg);
    return TPictureFile::Open(path.string());
  }
  std::string Refusal(const Bytes& jpeg) {
    try {
      TJpegSamples source(Save(jpeg));
      return "";
    } catch (const EPictureError& e) {
      return e.Message();
    }
  }
  TempDir dir_;
  int files_ = 0;
};

TEST_F(JpegReader, ReadsDownThePictureGoOnFromTheLastOne) {
  // Calls whose rows go on below the last row read continue the same decode, whatever their
  // columns; a call for rows above starts again.
  for (const bool progressive : {false, true}) {
    const Bytes jpeg = BuildJpeg(Pattern(61, 110, 3, 8), {.progressive = progressive});
    const Samples all = DecodeJpeg(jpeg);
    TJpegSamples source(Save(jpeg));
    const std::vector<std::vector<TRowSpan>> reads = {
        {{3, 10, 7}, {4, 12, 3}},  // some columns: the decoder crops
        {{5, 10, 7}},
        {{17, 50, 11}, {40, 45, 16}},  // others: a decoder of every column, once
        {{41, 0, 5}, {90, 1, 2}},
        {{109, 0, 61}}};
    for (const auto& spans : reads)
      EXPECT_EQ(ReadSpansOf(source, spans), Cut(all, spans)) << "rows " << Rows(spans);
    EXPECT_EQ(source.DecodesStarted(), 2u) << (progressive ? "progressive" : "baseline");
    EXPECT_EQ(ReadSpansOf(source, {{108, 0, 61}}), Cut(all, {{108, 0, 61}}));
    EXPECT_EQ(source.DecodesStarted(), 3u);
  }
}

TEST_F(JpegReader, PicturesInScansThatTheirImageDataDoesNotPayForAreRefused) {
  // A picture in several scans is held whole while it is decoded, and each scan is a pass over
  // it: its image data, not comments or application segments, must pay for both.
  const Bytes small = BuildJpeg(Pattern(16, 16, 1, 8), {.progressive = true});
  // 8 MB of blocks for the 1 MB of padding: 1 GB of coefficients, if the padding counted.
  const Bytes declared = RedeclaredJpeg(small, 65500, 8000);
  const Bytes blank = BuildJpeg(
      Samples{1024, 1024, 1, 8, std::vector<std::uint16_t>(1024 * 1024, 128)}, {.scans = 100});
  struct Bomb {
    std::string name;
    Bytes jpeg;
    std::string refusal;
  };
  const std::vector<Bomb> bombs = {
      {"a comment of 1 MB", PaddedJpeg(declared, 0xFE, 1 << 20),
       "is too short for a progressive picture of 65500 x 8000 pixels"},
      {"APP1 segments of 1 MB", PaddedJpeg(declared, 0xE1, 1 << 20),
       "is too short for a progressive picture of 65500 x 8000 pixels"},
      {"100 scans of a blank picture", blank, "is too short for 100 scans over 1024 x 1024 pixels"},
  };
  for (const Bomb& b : bombs) {
    const std::string message = Refusal(b.jpeg);
    EXPECT_EQ(message.rfind("JPEG: the file's image data, ", 0), 0u) << b.name << ": " << message;
    EXPECT_NE(message.find(b.refusal), std::string::npos) << b.name << ": " << message;
  }
  // Blank and busy pictures as encoders write them are read: libjpeg's 10 scans of a blank
  // picture cost about two bits a block.
  EXPECT_EQ(
      Refusal(BuildJpeg(Samples{1536, 1024, 3, 8, std::vector<std::uint16_t>(3 * 1536 * 1024, 200)},
                        {.progressive = true})),
      "");
  const Bytes busy = BuildJpeg(Pattern(1024, 1024, 3, 8), {.progressive = true});
  TJpegSamples source(Save(busy));
  const std::vector<TRowSpan> row = {{1000, 0, 1024}};
  EXPECT_EQ(ReadSpansOf(source, row), Cut(DecodeJpeg(busy), row));
}

TEST_F(JpegReader, PicturesInScansTakeMemoryAsTheirImageDataDoes) {
  // Each picture declares 1536 x 1536 pixels, 4.5 MiB or more of coefficients as libjpeg lays
  // them out (128 bytes a block); held packed, each takes what its blocks hold, and its rows
  // are libjpeg's own.
  const auto filled = [](int channels, auto value) {
    Samples s{1536, 1536, channels, 8, {}};
    s.values.resize(std::size_t{1536} * 1536 * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < s.values.size(); ++i)
      s.values[i] = static_cast<std::uint16_t>(value(static_cast<int>(i / channels % 1536),
                                                     static_cast<int>(i / channels / 1536),
                                                     static_cast<int>(i % channels)));
    return s;
  };
  struct Case {
    std::string name;
    Bytes jpeg;
  };
  const std::vector<Case> cases = {
      // Zeros of about a bit a block, which the image data pays for.
      {"scans of zero bytes",
       ZeroFilledJpeg(
           RedeclaredJpeg(BuildJpeg(Pattern(16, 16, 1, 8), {.progressive = true}), 1536, 1536),
           6 << 10)},
      // One DC repeated in every block of each component.
      {"a blank colour picture",
       BuildJpeg(filled(3, [](int, int, int c) { return 200 - 70 * c; }), {.progressive = true})},
      {"a smooth grey picture",
       BuildJpeg(filled(1, [](int x, int y, int) { return (x + 3 * y) / 32; }),
                 {.progressive = true})},
      {"a smooth colour picture in 4:4:4",
       BuildJpeg(filled(3, [](int x, int y, int c) { return (x * (c + 1) + y) / 40 % 256; }),
                 {.progressive = true, .subsample = false})},
  };
  for (const Case& c : cases) {
    TJpegSamples source(Save(c.jpeg));
    const std::vector<TRowSpan> rows = {{0, 0, 1536}, {1001, 0, 1536}, {1535, 0, 1536}};
    EXPECT_EQ(ReadSpansOf(source, rows), Cut(DecodeJpeg(c.jpeg), rows)) << c.name;
    EXPECT_LE(source.PeakBytes(), std::uint64_t{2} << 20) << c.name;
  }
}

// A picture whose scans leave some coefficients unknown is smoothed by libjpeg as it decodes,
// which reads block rows beyond those it asks for: the rows are still libjpeg's own, to the last
// one, whatever the picture's height in blocks.
TEST_F(JpegReader, PicturesWithCoefficientsLeftUnknownAreSmoothedAsLibjpegDoes) {
  for (const int height : {64, 72, 77, 80, 200}) {
    for (const int scans : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(height) + " rows, " + std::to_string(scans) + " scans");
      const Bytes jpeg = BuildJpeg(Pattern(96, height, 1, 8), {.scans = scans});
      TJpegSamples source(Save(jpeg));
      std::vector<TRowSpan> rows;
      for (int y = 0; y < height; ++y) rows.push_back({y, 0, 96});
      EXPECT_EQ(ReadSpansOf(source, rows), Cut(DecodeJpeg(jpeg), rows));
    }
  }
}

// A run that ends after `at` questions: how many were asked, and what the run throws.
std::atomic<int> asked{0};
int endAt = 0;
struct EEnded {};

class JpegInterrupt : public JpegReader {
 protected:
  void SetUp() override {
    asked = 0;
    SetInterrupt({[] { return ++asked >= endAt; },
                  [] {
                    if (asked >= endAt) throw EEnded{};
                  }});
  }
  void TearDown() override { SetInterrupt({}); }
};

TEST_F(JpegInterrupt, ADecodeStopsWhenTheRunEnds) {
  // libjpeg asks between rows and between the iMCU rows of every scan; the reader leaves it and
  // throws what the run throws, at once.
  for (const bool progressive : {false, true}) {
    for (const bool skip : {false, true}) {
      endAt = std::numeric_limits<int>::max();
      TJpegSamples source(Save(BuildJpeg(Pattern(256, 2048, 1, 8), {.progressive = progressive})));
      endAt = asked + 3;
      std::vector<TRowSpan> spans;
      for (std::int64_t y = skip ? 2047 : 0; y < 2048; ++y) spans.push_back({y, 0, 256});
      std::vector<std::uint16_t> out(spans.size() * 256);
      EXPECT_THROW(source.ReadSpans(spans, out.data()), EEnded);
      // Once more as the reader raises what the run throws.
      EXPECT_LE(asked, endAt + 1) << (progressive ? "progressive" : "baseline")
                                  << (skip ? ", skipping" : "");
    }
  }
}

}  // namespace
}  // namespace rp::test
