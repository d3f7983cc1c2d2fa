// The JPEG reader's own paths: rows reached by skipping, for every sampling libjpeg writes,
// against the whole picture decoded with nothing skipped.
#include <gtest/gtest.h>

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

std::vector<std::uint16_t> Read(const TSampleSource& source, const std::vector<TRowSpan>& spans) {
  std::size_t n = 0;
  for (const TRowSpan& s : spans) n += static_cast<std::size_t>(s.width) * source.Format().channels;
  std::vector<std::uint16_t> out(n, 0xDEAD);
  source.ReadSpans(spans, out.data());
  return out;
}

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
    EXPECT_EQ(Read(together, spans), Cut(p.expected, spans)) << "rows " << Rows(spans);
    TJpegSamples apart(p.file);
    for (const TRowSpan& s : spans)
      EXPECT_EQ(Read(apart, {s}), Cut(p.expected, {s})) << "row " << s.row << " of " << Rows(spans);
  }
}

INSTANTIATE_TEST_SUITE_P(EverySampling, JpegSamplings,
                         ::testing::Combine(::testing::ValuesIn(Samplings()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "_progressive" : "_baseline");
                         });

}  // namespace
}  // namespace rp::test
