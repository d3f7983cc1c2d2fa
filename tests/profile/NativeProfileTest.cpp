// Native profiles against values worked out from the pixels of small pictures: rows, columns,
// segments and bands, channels, 16-bit samples, positions outside, ties, and the rows that are
// read (down the picture, once, across all the reads of a profile).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "profile/NativeProfile.h"

namespace rp::test {
namespace {

// A picture in memory whose samples are a function of (x, y, channel); it records its reads.
class TFakeSource final : public TSampleSource {
 public:
  TFakeSource(std::int64_t w, std::int64_t h, int channels, std::uint32_t maxValue,
              std::function<std::uint16_t(std::int64_t, std::int64_t, int)> value)
      : value_(std::move(value)) {
    format_ = {w, h, channels, maxValue};
  }
  const TSampleFormat& Format() const override { return format_; }
  void ReadCheckedSpans(std::span<const TRowSpan> spans, std::uint16_t* out) const override {
    calls.emplace_back(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const TRowSpan& s = spans[i];
      EXPECT_TRUE(i == 0 || s.row > spans[i - 1].row);
      EXPECT_TRUE(s.row >= 0 && s.row < format_.height && s.left >= 0 &&
                  s.left + s.width <= format_.width);
      for (std::int64_t x = s.left; x < s.left + s.width; ++x)
        for (int c = 0; c < format_.channels; ++c) *out++ = value_(x, s.row, c);
    }
  }
  mutable std::vector<std::vector<TRowSpan>> calls;

 private:
  TSampleFormat format_;
  std::function<std::uint16_t(std::int64_t, std::int64_t, int)> value_;
};

// Red 10x + y, green 100 + x, blue 200 - y: every pixel of a 20 x 12 picture differs in red.
std::uint16_t Colour(std::int64_t x, std::int64_t y, int c) {
  return static_cast<std::uint16_t>(c == 0 ? 10 * x + y : c == 1 ? 100 + x : 200 - y);
}

std::vector<TNativeSample> Sample(const TSampleSource& s, const TNativeWhere& w) {
  std::vector<TNativeSample> all;
  SampleNativeProfile(s, w, [&](std::span<const TNativeSample> piece) {
    all.insert(all.end(), piece.begin(), piece.end());
  });
  return all;
}

std::vector<double> Values(const std::vector<TNativeSample>& samples) {
  std::vector<double> v;
  for (const auto& s : samples) v.push_back(s.value);
  return v;
}

TNativeWhere Row(std::int64_t y, std::int64_t width = 1) {
  TNativeWhere w;
  w.kind = TProfileKind::Row, w.y0 = y, w.width = width;
  return w;
}
TNativeWhere Column(std::int64_t x, std::int64_t width = 1) {
  TNativeWhere w;
  w.kind = TProfileKind::Column, w.x0 = x, w.width = width;
  return w;
}
TNativeWhere Segment(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                     std::int64_t width = 1) {
  TNativeWhere w;
  w.kind = TProfileKind::Segment, w.x0 = x0, w.y0 = y0, w.x1 = x1, w.y1 = y1, w.width = width;
  return w;
}

// A row or column band: the mean over the rows (columns) `from` to `to` that lie inside.
TEST(NativeProfile, RowsAndColumnsAverageTheirBand) {
  const TFakeSource picture(20, 12, 3, 255, Colour);
  struct Case {
    TNativeWhere where;
    std::int64_t from, to;  // the band's rows (row profile) or columns (column profile)
  };
  const Case cases[] = {
      {Row(5), 5, 5},
      {Row(5, 2), 5, 6},
      {Row(5, 3), 4, 6},
      {Row(5, 10), 1, 10},
      {Row(0, 3), -1, 1},
      {Row(11, 2), 11, 12},
      {Row(11, 10), 7, 16},
      {Column(7), 7, 7},
      {Column(7, 2), 7, 8},
      {Column(0, 3), -1, 1},
      {Column(19, 4), 18, 21},
      // bands far wider than the picture: every row (column) of it, once
      {Row(5, 1001), -495, 505},
      {Column(3, 65535), -32764, 32770},
  };
  for (const Case& c : cases) {
    const bool row = c.where.kind == TProfileKind::Row;
    SCOPED_TRACE(
        (row ? "row " + std::to_string(c.where.y0) : "column " + std::to_string(c.where.x0)) +
        " width " + std::to_string(c.where.width));
    const auto samples = Sample(picture, c.where);
    ASSERT_EQ(samples.size(), row ? 20u : 12u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      double sum = 0;
      int n = 0;
      for (std::int64_t k = c.from; k <= c.to; ++k) {
        if (k < 0 || k >= (row ? 12 : 20)) continue;  // outside: left out, not counted as 0
        sum += row ? Colour(static_cast<std::int64_t>(i), k, 0)
                   : Colour(k, static_cast<std::int64_t>(i), 0);
        ++n;
      }
      EXPECT_EQ(samples[i].index, static_cast<std::int64_t>(i));
      EXPECT_EQ(samples[i].value, sum / n) << "at " << i;
    }
  }
}

// Segments: the points as linspace places them, each value the pixel nearest to its point (a
// half rounded up), worked out by hand.
TEST(NativeProfile, SegmentsSampleTheNearestPixels) {
  const TFakeSource picture(20, 12, 3, 255, Colour);
  struct Case {
    const char* name;
    TNativeWhere where;
    std::vector<std::pair<int, int>> pixels;  // (x, y) of each point
  };
  const Case cases[] = {
      {"single point", Segment(4, 9, 4, 9), {{4, 9}}},
      // length 4: 5 points, 1 apart
      {"along the top edge", Segment(0, 0, 4, 0), {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {"reversed, along the right edge",
       Segment(19, 3, 19, 0),
       {{19, 3}, {19, 2}, {19, 1}, {19, 0}}},
      // length sqrt(5) = 2.236: 4 points at x = 0, 2/3, 4/3, 2 and y = 0, 1/3, 2/3, 1
      {"shallow", Segment(0, 0, 2, 1), {{0, 0}, {1, 0}, {1, 1}, {2, 1}}},
      // length sqrt(17) = 4.12: 6 points, x every 0.2, y every 0.8; x 0.4 -> 0, 0.6 -> 1
      {"steep", Segment(0, 0, 1, 4), {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {1, 3}, {1, 4}}},
      // length 1.41: 3 points; the middle one, (0.5, 0.5), rounds up to (1, 1)
      {"diagonal with a half", Segment(0, 0, 1, 1), {{0, 0}, {1, 1}, {1, 1}}},
      {"reversed diagonal", Segment(1, 1, 0, 0), {{1, 1}, {1, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = Sample(picture, c.where);
    std::vector<double> want;
    for (const auto& [x, y] : c.pixels) want.push_back(Colour(x, y, 0));
    EXPECT_EQ(Values(samples), want);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().x, static_cast<double>(c.where.x0));
    EXPECT_EQ(samples.back().y, static_cast<double>(c.where.y1));
  }
  // A band across a diagonal: offsets along the perpendicular, (-sin, cos) of the angle.
  const auto band = Sample(picture, Segment(5, 5, 7, 7, 3));
  ASSERT_EQ(band.size(), 4u);  // ceil(2.83 + 1)
  // Point 0 is (5, 5); offsets +-(0.7071, -0.7071): (5.71, 4.29) -> (6, 4); (4.29, 5.71) -> (4, 6).
  EXPECT_EQ(band[0].value, (Colour(6, 4, 0) + Colour(5, 5, 0) + Colour(4, 6, 0)) / 3.0);
}

TEST(NativeProfile, ChannelsAndSampleDepths) {
  const TFakeSource colour(20, 12, 3, 255, Colour);
  TNativeWhere w = Row(3);
  const std::pair<TSampleChannel, double> channels[] = {
      {TSampleChannel::Red, 10 * 6 + 3},
      {TSampleChannel::Green, 106},
      {TSampleChannel::Blue, 197},
      {TSampleChannel::Mean, (63 + 106 + 197) / 3.0}};
  for (const auto& [channel, want] : channels) {
    w.channel = channel;
    EXPECT_EQ(Sample(colour, w)[6].value, want) << static_cast<int>(channel);
  }
  // A grey picture has one sample a pixel, whatever the channel; 16-bit samples are their own.
  const TFakeSource grey(5, 4, 1, 65535, [](std::int64_t x, std::int64_t y, int) {
    return std::uint16_t(65535 - 1000 * x - y);
  });
  w.channel = TSampleChannel::Blue;
  w.width = 2;  // rows 3 and 4: row 4 is outside
  EXPECT_EQ(Values(Sample(grey, w)), (std::vector<double>{65532, 64532, 63532, 62532, 61532}));
  w = Column(1, 2);  // columns 1 and 2
  EXPECT_EQ(Sample(grey, w)[2].value, (64533 + 63533) / 2.0);
}

TEST(NativeProfile, PositionsOutsideNameThemselvesAndTheSize) {
  const TFakeSource picture(20, 12, 3, 255, Colour);
  const std::pair<TNativeWhere, std::string> cases[] = {
      {Row(12), "row 12 is outside the picture's 20 x 12 pixels"},
      {Column(20), "column 20 is outside the picture's 20 x 12 pixels"},
      {Segment(0, 0, 20, 3), "point (20, 3) is outside the picture's 20 x 12 pixels"},
      {Segment(3, 12, 0, 0), "point (3, 12) is outside the picture's 20 x 12 pixels"},
  };
  for (const auto& [where, message] : cases) {
    try {
      Sample(picture, where);
      ADD_FAILURE() << message;
    } catch (const EOutsidePicture& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
  EXPECT_TRUE(picture.calls.empty());
  const TFakeSource empty(0, 0, 3, 255, Colour);
  EXPECT_THROW(Sample(empty, Row(0)), EOutsidePicture);
}

// One ReadSpans call for a profile of ordinary size, its rows only, each from the first column
// the profile needs to the last.
TEST(NativeProfile, ReadsOnlyTheRowsItTouchesInOneCall) {
  const TFakeSource picture(4000, 3000, 3, 255, Colour);
  Sample(picture, Row(1000, 3));
  ASSERT_EQ(picture.calls.size(), 1u);
  ASSERT_EQ(picture.calls[0].size(), 3u);
  EXPECT_EQ(picture.calls[0][0].row, 999);
  EXPECT_EQ(picture.calls[0][0].width, 4000);
  picture.calls.clear();
  Sample(picture, Column(17));
  ASSERT_EQ(picture.calls.size(), 1u);
  EXPECT_EQ(picture.calls[0].size(), 3000u);
  for (const TRowSpan& s : picture.calls[0]) EXPECT_EQ(s.left, 17);
  picture.calls.clear();
  Sample(picture, Segment(100, 10, 110, 2000));
  ASSERT_EQ(picture.calls.size(), 1u);
  EXPECT_EQ(picture.calls[0].size(), 1991u);
  for (const TRowSpan& s : picture.calls[0]) EXPECT_LE(s.width, 2);
  // A long profile comes in pieces, in order, each read in one call.
  const TFakeSource tall(3, 100000, 1, 255,
                         [](std::int64_t, std::int64_t y, int) { return std::uint16_t(y % 251); });
  std::int64_t next = 0;
  SampleNativeProfile(tall, Column(1), [&](std::span<const TNativeSample> piece) {
    for (const auto& s : piece) {
      EXPECT_EQ(s.index, next);
      EXPECT_EQ(s.value, next % 251);
      ++next;
    }
  });
  EXPECT_EQ(next, 100000);
  EXPECT_GT(tall.calls.size(), 1u);
}

}  // namespace
}  // namespace rp::test

namespace rp::test {
namespace {

// Every call's rows come after the rows of the call before it: a reader that decodes in order
// decodes once for the whole profile.
void ExpectRowsGoDown(const std::vector<std::vector<TRowSpan>>& calls) {
  std::int64_t last = -1;
  for (std::size_t c = 0; c < calls.size(); ++c) {
    ASSERT_FALSE(calls[c].empty());
    EXPECT_GT(calls[c].front().row, last) << "call " << c << " goes back up";
    last = calls[c].back().row;
  }
}

// Profiles that are read in many calls: wide bands, long lines, lines that go up the picture.
TEST(NativeProfile, ReadsTheRowsOfAProfileOnceInOrder) {
  const TFakeSource picture(1000, 300, 3, 255, Colour);
  struct Case {
    TNativeWhere where;
    std::size_t calls;  // at least
  };
  const Case cases[] = {
      {Row(0, 65535), 2},                      // every row, under each of 1000 points
      {Row(150, 201), 1},                      //
      {Column(999, 65535), 2},                 //
      {Segment(0, 299, 999, 0, 41), 1},        // up the picture, a wide band
      {Segment(999, 0, 0, 299, 4000), 2},      // down, a band wider than the picture
      {Segment(5, 290, 7, 3, 9), 1},           // steep, up
      {Segment(100, 100, 100, 100, 1001), 1},  // a point
  };
  for (const auto& [w, calls] : cases) {
    SCOPED_TRACE(std::to_string(w.x0) + "," + std::to_string(w.y0) + " to " + std::to_string(w.x1) +
                 "," + std::to_string(w.y1) + " width " + std::to_string(w.width));
    picture.calls.clear();
    Sample(picture, w);
    EXPECT_GE(picture.calls.size(), calls);
    ExpectRowsGoDown(picture.calls);
  }
  // A column of 100000 rows, read in several calls.
  const TFakeSource tall(3, 100000, 1, 255,
                         [](std::int64_t, std::int64_t y, int) { return std::uint16_t(y % 251); });
  Sample(tall, Column(1, 3));
  ExpectRowsGoDown(tall.calls);
}

// The values, however a profile is cut into calls and blocks, against each point's band worked
// out on its own. The bands have an even number of lines and the lines lengths that are not
// whole, so that no point lies on a half pixel, where the rounding is exact (see the ties below).
TEST(NativeProfile, ValuesDoNotDependOnHowTheRowsAreRead) {
  const auto level = [](std::int64_t x, std::int64_t y, int c) {
    return static_cast<std::uint16_t>((x * 7919 + y * 104729 + c * 31) % 65521);
  };
  const TFakeSource picture(2000, 300, 3, 65535, level);
  // Down to the pixel, as profile_line places them: linspace, then the nearest pixel.
  const auto linspace = [](double a, double b, std::int64_t n, std::int64_t i) {
    if (n == 1) return a;
    if (i == n - 1) return b;
    return static_cast<double>(i) * ((b - a) / static_cast<double>(n - 1)) + a;
  };
  struct Case {
    TNativeWhere where;
    TSampleChannel channel;
  };
  const Case cases[] = {
      {Segment(0, 299, 1999, 0, 40), TSampleChannel::Red},
      {Segment(1999, 3, 2, 290, 130), TSampleChannel::Mean},
      {Segment(17, 0, 40, 299, 600), TSampleChannel::Blue},
  };
  for (const Case& c : cases) {
    TNativeWhere w = c.where;
    w.channel = c.channel;
    const auto samples = Sample(picture, w);
    const double dx = static_cast<double>(w.x1 - w.x0), dy = static_cast<double>(w.y1 - w.y0);
    const double theta = std::atan2(dy, dx);
    const auto n = static_cast<std::int64_t>(std::ceil(std::hypot(dy, dx) + 1));
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(n));
    const double cw = static_cast<double>(w.width - 1) * std::sin(-theta) / 2;
    const double rw = static_cast<double>(w.width - 1) * std::cos(theta) / 2;
    for (std::int64_t i = 0; i < n; ++i) {
      const double cx = linspace(static_cast<double>(w.x0), static_cast<double>(w.x1), n, i);
      const double cy = linspace(static_cast<double>(w.y0), static_cast<double>(w.y1), n, i);
      std::uint64_t sum = 0, inside = 0;
      for (std::int64_t j = 0; j < w.width; ++j) {
        const double r = std::floor(linspace(cy - rw, cy + rw, w.width, j) + 0.5);
        const double col = std::floor(linspace(cx - cw, cx + cw, w.width, j) + 0.5);
        if (r < 0 || r >= 300 || col < 0 || col >= 2000) continue;
        const auto x = static_cast<std::int64_t>(col), y = static_cast<std::int64_t>(r);
        if (c.channel == TSampleChannel::Mean)
          sum += level(x, y, 0) + level(x, y, 1) + level(x, y, 2);
        else
          sum += level(x, y, c.channel == TSampleChannel::Blue ? 2 : 0);
        ++inside;
      }
      const double want = static_cast<double>(sum) /
                          static_cast<double>(inside * (c.channel == TSampleChannel::Mean ? 3 : 1));
      if (samples[static_cast<std::size_t>(i)].value != want) {
        ADD_FAILURE() << "point " << i << " of " << w.x0 << "," << w.y0 << " to " << w.x1 << ","
                      << w.y1 << ": " << samples[static_cast<std::size_t>(i)].value << ", not "
                      << want;
        break;
      }
    }
  }
  // More points than a block holds (65536): a row of 300000 pixels.
  const TFakeSource wide(300000, 2, 1, 255, [](std::int64_t x, std::int64_t y, int) {
    return static_cast<std::uint16_t>((x + 3 * y) % 256);
  });
  const auto row = Sample(wide, Row(0, 3));
  ASSERT_EQ(row.size(), 300000u);
  for (const std::size_t i : {0u, 65535u, 65536u, 262144u, 299999u})
    EXPECT_EQ(row[i].value, ((i % 256) + (i + 3) % 256) / 2.0) << i;
}

// A column is the segment from its top pixel to its bottom one, band and all: on a picture one
// pixel high that is a single point, whose band runs down the column, as profile_line's does, and
// so only the pixel itself is inside. A row of a picture one pixel wide is the same.
TEST(NativeProfile, AColumnIsTheSegmentDownIt) {
  const TFakeSource low(20, 1, 3, 255, Colour);
  for (const std::int64_t width : {1, 2, 3, 7}) {
    const auto column = Sample(low, Column(6, width));
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0].value, Colour(6, 0, 0)) << "width " << width;
    EXPECT_EQ(Values(column), Values(Sample(low, Segment(6, 0, 6, 0, width))));
  }
  const TFakeSource narrow(1, 12, 3, 255, Colour);
  EXPECT_EQ(Values(Sample(narrow, Row(4, 3))), std::vector<double>(1, Colour(0, 4, 0)));
  // Taller pictures: across the column, as the segment down it.
  const TFakeSource picture(20, 12, 3, 255, Colour);
  EXPECT_EQ(Values(Sample(picture, Column(6, 3))),
            Values(Sample(picture, Segment(6, 0, 6, 11, 3))));
}

// A point of the band that lies exactly on a half pixel rounds up, as the README says, even where
// the floating point arithmetic puts it an ulp below the half.
TEST(NativeProfile, ExactTiesRoundUp) {
  const TFakeSource picture(20, 12, 3, 255, Colour);
  const auto mean = [](std::vector<std::pair<int, int>> pixels) {
    double sum = 0;
    for (const auto& [x, y] : pixels) sum += Colour(x, y, 0);
    return sum / static_cast<double>(pixels.size());
  };
  // The diagonal's middle point is (0.5, 0.5), and so is the centre of its band there: (1, 1).
  const TFakeSource small(3, 3, 3, 255, Colour);
  const auto diagonal = Sample(small, Segment(0, 0, 1, 1, 3));
  ASSERT_EQ(diagonal.size(), 3u);
  // Offsets +-(0.71, -0.71): (1.21, -0.21) -> (1, 0) and (-0.21, 1.21) -> (0, 1).
  EXPECT_EQ(diagonal[1].value, mean({{1, 0}, {1, 1}, {0, 1}}));
  // Along (3, 4), of length 5: offsets of k * (-0.4, 0.3) for k = -7, -5, ..., 7; k = -5 puts
  // a point on row 3.5 (3.4999999999999996 in floating point), k = 5 on row 6.5.
  const auto along = Sample(picture, Segment(5, 5, 8, 9, 8));
  EXPECT_EQ(along[0].value, mean({{8, 3}, {7, 4}, {6, 4}, {5, 5}, {5, 5}, {4, 6}, {3, 7}, {2, 7}}));
}

}  // namespace
}  // namespace rp::test
