// PNG pictures read for native profiles: the reads of a profile decode the picture once, whether
// it is interlaced or not (an interlaced one as far as what it keeps of its passes allows), with
// the same values as the samples it was written from; a decode stops when the run is ending.
#include <gtest/gtest.h>

#include <stdexcept>

#include "graphics/Interrupt.h"
#include "graphics/PictureFile.h"
#include "pictures/PngReader.h"
#include "profile/NativeProfile.h"
#include "support/PictureWriter.h"

namespace rp::test {
namespace {

// The samples of a picture in memory.
class TMemorySource final : public TSampleSource {
 public:
  explicit TMemorySource(const Samples& s)
      : samples_(s), format_{s.width, s.height, s.channels, s.bits == 16 ? 65535u : 255u} {}
  const TSampleFormat& Format() const override { return format_; }
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override {
    for (const TRowSpan& s : spans) {
      const auto at = samples_.values.begin() + (s.row * format_.width + s.left) * format_.channels;
      out = std::copy(at, at + s.width * format_.channels, out);
    }
  }

 private:
  Samples samples_;
  TSampleFormat format_;
};

std::vector<double> Values(const TSampleSource& source, const TNativeWhere& where) {
  std::vector<double> v;
  SampleNativeProfile(source, where, [&](std::span<const TNativeSample> piece) {
    for (const TNativeSample& s : piece) v.push_back(s.value);
  });
  return v;
}

TNativeWhere Where(TProfileKind kind, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                   std::int64_t y1, std::int64_t width) {
  TNativeWhere w;
  w.kind = kind, w.x0 = x0, w.y0 = y0, w.x1 = x1, w.y1 = y1, w.width = width;
  return w;
}

class PngProfile : public ::testing::Test {
 protected:
  std::unique_ptr<TPngSamples> Open(const Bytes& png) {
    WriteFile(dir_ / "p.png", png);
    return std::make_unique<TPngSamples>(TPictureFile::Open((dir_ / "p.png").string()));
  }
  TempDir dir_;
};

TEST_F(PngProfile, AProfileDecodesThePictureOnce) {
  struct Case {
    std::string name;
    Samples samples;
    bool interlaced;
    std::uint64_t restarts;  // the most decodes a profile's reads may start of their own
  };
  const Case cases[] = {
      {"RGB", Pattern(300, 200, 3, 8), false, 0},
      {"RGB interlaced", Pattern(300, 200, 3, 8), true, 0},
      {"grey 16-bit interlaced, tall", Pattern(7, 20000, 1, 16), true, 0},
      {"grey interlaced", Pattern(2100, 3000, 1, 8), true, 0},
      // The bands need more of the passes than is kept: the reads start a decode for each group
      // of rows that is kept (the even rows of 1996 rows of 1400 pixels), not for each read.
      {"RGB 16-bit interlaced, larger than what is kept", Pattern(1400, 2100, 3, 16), true, 1},
  };
  const TProfileKind row = TProfileKind::Row, column = TProfileKind::Column,
                     segment = TProfileKind::Segment;
  for (const Case& c : cases) {
    const Bytes png = BuildPng(
        c.samples, {.colorType = c.samples.channels == 3 ? 2 : 0, .interlaced = c.interlaced});
    const TMemorySource memory(c.samples);
    const std::int64_t w = c.samples.width, h = c.samples.height;
    const TNativeWhere wheres[] = {Where(row, 0, 0, 0, 0, 65535), Where(column, w / 2, 0, 0, 0, 3),
                                   Where(column, 0, 0, 0, 0, 65535),
                                   Where(segment, 0, h - 1, w - 1, 0, 41)};
    for (const TNativeWhere& where : wheres) {
      SCOPED_TRACE(c.name + ", profile kind " + std::to_string(static_cast<int>(where.kind)) +
                   ", width " + std::to_string(where.width));
      const auto source = Open(png);
      EXPECT_EQ(Values(*source, where), Values(memory, where));
      EXPECT_LE(source->DecodesStarted(), c.restarts);
    }
  }
}

TEST_F(PngProfile, ADecodeStopsWhenTheRunIsEnding) {
  const auto source = Open(BuildPng(Pattern(50, 400, 1, 8), {}));
  std::vector<std::uint16_t> out(50);
  const TRowSpan last{399, 0, 50};
  SetInterrupt({[] { return true; }, [] { throw std::runtime_error("ending"); }});
  EXPECT_THROW(source->ReadSpans({&last, 1}, out.data()), std::runtime_error);
  SetInterrupt({});
  source->ReadSpans({&last, 1}, out.data());
  EXPECT_EQ(out[3], Pattern(50, 400, 1, 8).values[399 * 50 + 3]);
}

}  // namespace
}  // namespace rp::test
