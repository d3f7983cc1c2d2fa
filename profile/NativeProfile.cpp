#include "NativeProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

namespace rp {
namespace {

// The i-th of `num` values from `start` to `stop`, both included, computed as NumPy's linspace
// computes it, so that the points and the rounding to pixels are those of profile_line.
double Linspace(double start, double stop, std::int64_t num, std::int64_t i) {
  if (num == 1) return 0 * (stop - start) + start;
  if (i == num - 1) return stop;
  const double div = static_cast<double>(num - 1), delta = stop - start;
  const double step = delta / div;
  if (step == 0) return static_cast<double>(i) / div * delta + start;
  return static_cast<double>(i) * step + start;
}

std::string Size(const TSampleFormat& f) {
  return "the picture's " + std::to_string(f.width) + " x " + std::to_string(f.height) + " pixels";
}

// One coordinate of a band's point exactly: start + i * along / steps + k * across / (2 * length),
// where k = 2j - (width - 1) is the offset's number of half steps from the centre line. Every
// term but the last is rational, and so is the last when the length is whole (a row, a column, a
// segment such as 3, 4, 5) or the offset is nil (the centre line of an odd band). Only then can a
// point fall exactly on a half pixel: a tie, which rounds up. The floating point placement that
// profile_line shares may put such a point an ulp to either side; this says where it is.
struct TExactAxis {
  std::int64_t start = 0, along = 0, across = 0;

  // Twice the coordinate when that is a whole number; false when it is not (or not known to be).
  bool Twice(std::int64_t i, std::int64_t steps, std::int64_t k, std::int64_t length,
             std::int64_t& twice) const {
    const auto floorDiv = [](std::int64_t a, std::int64_t b, std::int64_t& q, std::int64_t& r) {
      q = a / b, r = a % b;
      if (r < 0) r += b, --q;
    };
    // 2 i along / steps = 2 q1 + c1 + r1 / steps
    std::int64_t q1 = 0, r1 = 0, c1 = 0, steps1 = 1;
    if (steps > 0) {
      floorDiv(i * along, steps, q1, r1);
      c1 = 2 * r1 / steps, r1 = 2 * r1 % steps, steps1 = steps;
    }
    // k across / length = q2 + r2 / length
    std::int64_t q2 = 0, r2 = 0, length2 = 1;
    if (k * across != 0) {
      if (length == 0) return false;  // an irrational offset
      floorDiv(k * across, length, q2, r2);
      length2 = length;
    }
    // The two fractions add up to a whole number only when, in lowest terms, they have the same
    // denominator.
    const std::int64_t g1 = std::gcd(r1, steps1), g2 = std::gcd(r2, length2);
    const std::int64_t d1 = steps1 / g1, d2 = length2 / g2;
    if (d1 != d2 || (r1 / g1 + r2 / g2) % d1 != 0) return false;
    twice = 2 * start + 2 * q1 + c1 + q2 + (r1 / g1 + r2 / g2) / d1;
    return true;
  }
};

// The pixel nearest to `v`, a half rounded up; where `v` lies within a hair of a half, the exact
// coordinate decides.
double Nearest(double v, const TExactAxis& axis, std::int64_t i, std::int64_t steps, std::int64_t k,
               std::int64_t length) {
  const double r = std::floor(v + 0.5);
  if (!(std::fabs(v - std::floor(v) - 0.5) <= 1e-9 * (1 + std::fabs(v)))) return r;
  std::int64_t twice = 0;
  if (!axis.Twice(i, steps, k, length, twice) || (twice & 1) == 0) return r;
  return static_cast<double>((twice + 1) / 2);
}

// Which pixels a point's band holds: along a row they lie on the same rows at every point, down
// a column on the same columns, and elsewhere they are worked out at each point.
enum class TLayout { AlongRow, DownColumn, General };

// The profile's geometry on one picture: the ends of the centre line and the half-widths of the
// band along rows and columns.
struct TGeometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t n = 0;  // points along
  std::int64_t width = 1;
  double colWidth = 0, rowWidth = 0;
  TLayout layout = TLayout::General;
  TExactAxis rows, cols;
  std::int64_t length = 0;  // of the direction that sets the band's offsets when whole, else 0

  double X(std::int64_t i) const { return Linspace(x0, x1, n, i); }
  double Y(std::int64_t i) const { return Linspace(y0, y1, n, i); }
  // The pixel nearest to offset j of point i, a half rounded up; false when it lies outside.
  bool Pixel(std::int64_t i, std::int64_t j, const TSampleFormat& f, std::int64_t& row,
             std::int64_t& col) const {
    const double cy = Y(i), cx = X(i);
    const std::int64_t k = 2 * j - (width - 1);
    const double r =
        Nearest(Linspace(cy - rowWidth, cy + rowWidth, width, j), rows, i, n - 1, k, length);
    const double c =
        Nearest(Linspace(cx - colWidth, cx + colWidth, width, j), cols, i, n - 1, k, length);
    if (!(r >= 0 && r < static_cast<double>(f.height) && c >= 0 &&
          c < static_cast<double>(f.width)))
      return false;
    row = static_cast<std::int64_t>(r);
    col = static_cast<std::int64_t>(c);
    return true;
  }

  // The offsets of point i that may fall inside the picture and on rows `top` to `bottom`
  // (included), first to last: a band far wider than the picture then costs what it holds. The
  // offsets lie on a line, so those inside form one run; it is found with half a pixel to spare
  // on each side, and each offset in it is still checked with Pixel.
  std::pair<std::int64_t, std::int64_t> Inside(std::int64_t i, const TSampleFormat& f,
                                               std::int64_t top, std::int64_t bottom) const {
    double lo = 0, hi = static_cast<double>(width - 1);
    const auto clip = [&](double centre, double half, double first, double last) {
      const double start = centre - half, step = width > 1 ? 2 * half / (width - 1) : 0;
      if (std::fabs(step) < 1e-9) {  // the band keeps to one row (column) along this axis
        if (!(start >= first - 1 && start <= last + 1)) hi = -1;
        return;
      }
      const double a = (first - 1 - start) / step, b = (last + 1 - start) / step;
      lo = std::max(lo, std::floor(std::min(a, b)) - 1);
      hi = std::min(hi, std::ceil(std::max(a, b)) + 1);
    };
    clip(Y(i), rowWidth, static_cast<double>(top), static_cast<double>(bottom));
    clip(X(i), colWidth, 0, static_cast<double>(f.width - 1));
    if (!(lo <= hi)) return {0, -1};
    return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
  }
};

// The square root of v when it is a whole number, else 0.
std::int64_t WholeRoot(std::int64_t v) {
  auto r = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(v))));
  while (r > 0 && r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r * r == v ? r : 0;
}

TGeometry GeometryOf(const TNativeWhere& w, const TSampleFormat& f) {
  const auto outside = [&](std::int64_t x, std::int64_t y) {
    return x < 0 || y < 0 || x >= f.width || y >= f.height;
  };
  TGeometry g;
  // The ends, as whole pixels.
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  switch (w.kind) {
    case TProfileKind::Row:
      if (w.y0 < 0 || w.y0 >= f.height)
        throw EOutsidePicture("row " + std::to_string(w.y0) + " is outside " + Size(f));
      y0 = y1 = w.y0;
      x1 = f.width - 1;
      g.layout = TLayout::AlongRow;
      break;
    case TProfileKind::Column:
      if (w.x0 < 0 || w.x0 >= f.width)
        throw EOutsidePicture("column " + std::to_string(w.x0) + " is outside " + Size(f));
      // A column is the segment from its top to its bottom pixel, band and all; on a picture one
      // pixel high that is a single point, whose band runs down the column as profile_line's does.
      x0 = x1 = w.x0;
      y1 = f.height - 1;
      g.layout = f.height > 1 ? TLayout::DownColumn : TLayout::General;
      break;
    case TProfileKind::Segment:
      for (const auto& [x, y] : {std::pair{w.x0, w.y0}, std::pair{w.x1, w.y1}})
        if (outside(x, y))
          throw EOutsidePicture("point (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside " + Size(f));
      x0 = w.x0, y0 = w.y0, x1 = w.x1, y1 = w.y1;
      break;
  }
  if (w.width < 1 || w.width > kMaxProfileWidth)
    throw EArgumentError("a profile's width must be 1 to " + std::to_string(kMaxProfileWidth));
  g.x0 = static_cast<double>(x0), g.y0 = static_cast<double>(y0);
  g.x1 = static_cast<double>(x1), g.y1 = static_cast<double>(y1);
  const double dRow = g.y1 - g.y0, dCol = g.x1 - g.x0;
  const double theta = std::atan2(dRow, dCol);
  // A row's points are its pixels: its length, W - 1, is whole and so is the number of points.
  g.n = w.kind == TProfileKind::Row
            ? f.width
            : static_cast<std::int64_t>(std::ceil(std::hypot(dRow, dCol) + 1));
  g.width = w.width;
  g.colWidth = static_cast<double>(w.width - 1) * std::sin(-theta) / 2;
  g.rowWidth = static_cast<double>(w.width - 1) * std::cos(theta) / 2;

  const std::int64_t dx = x1 - x0, dy = y1 - y0;
  g.rows = {y0, dy, dx};
  g.cols = {x0, dx, -dy};
  g.length = WholeRoot(dx * dx + dy * dy);
  if (dx == 0 && dy == 0) {  // a single point: its band runs down the column (angle 0)
    g.rows.across = 1, g.cols.across = 0;
    g.length = 1;
  }
  return g;
}

// A block holds the sums of up to kBlockPoints points: a profile of no more points walks the rows
// it needs once, in order. A call reads up to about kCallSamples pixels and kCallRows rows: that
// bounds what is kept of the rows read. Values go out kTakeBlock at a time.
constexpr std::int64_t kBlockPoints = 1 << 16;
constexpr std::int64_t kCallSamples = 1 << 18;
constexpr std::int64_t kCallRows = 1 << 14;
constexpr std::size_t kTakeBlock = 4096;

// Samples a profile's points: each the mean of its band's pixels inside the picture. The profile
// goes block by block; a block walks down the rows its bands touch, a few at a time, so that every
// call reads rows below those of the call before it and a reader that decodes in order does so
// once for the block.
class TBandSampler {
 public:
  TBandSampler(const TSampleSource& source, const TNativeWhere& where)
      : source_(source), where_(where), f_(source.Format()), g_(GeometryOf(where, f_)) {
    PickChannels();
    FindAcross();
  }

  void Run(const std::function<void(std::span<const TNativeSample>)>& take) {
    for (std::int64_t begin = 0; begin < g_.n; begin += kBlockPoints) {
      const std::int64_t end = std::min(g_.n, begin + kBlockPoints);
      SampleBlock(begin, end);
      Emit(begin, end, take);
    }
  }

 private:
  struct TExtent {
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), right = -1;  // both included
    std::int64_t at = 0;  // where the row's samples start among those read, in pixels
  };

  // The sample offsets that enter a value, and what divides their sum.
  void PickChannels() {
    if (f_.channels != 3) return;
    switch (where_.channel) {
      case TSampleChannel::Red:
        break;
      case TSampleChannel::Green:
        first_ = 1;
        break;
      case TSampleChannel::Blue:
        first_ = 2;
        break;
      case TSampleChannel::Mean:
        count_ = 3;
        break;
    }
  }

  // Along a row, and down a column, the band's rows (columns) are worked out once, with the
  // points' own arithmetic: along a row the points are (i, y0) exactly, down a column (x0, i).
  void FindAcross() {
    if (g_.layout == TLayout::General) return;
    std::int64_t row, col;
    const auto [from, to] = g_.Inside(0, f_, 0, f_.height - 1);
    for (std::int64_t j = from; j <= to; ++j)
      if (g_.Pixel(0, j, f_, row, col))
        across_.push_back(g_.layout == TLayout::AlongRow ? row : col);
    std::sort(across_.begin(), across_.end());
  }

  // Calls fn(row, col) for each pixel of point i's band inside the picture on rows top to bottom.
  template <typename Fn>
  void ForEachPixel(std::int64_t i, std::int64_t top, std::int64_t bottom, Fn&& fn) const {
    switch (g_.layout) {
      case TLayout::AlongRow:
        for (auto r = std::lower_bound(across_.begin(), across_.end(), top);
             r != across_.end() && *r <= bottom; ++r)
          fn(*r, i);
        return;
      case TLayout::DownColumn:
        if (i >= top && i <= bottom)
          for (const std::int64_t c : across_) fn(i, c);
        return;
      case TLayout::General:
        break;
    }
    const double cy = g_.Y(i);
    if (cy + rowReach_ < static_cast<double>(top) || cy - rowReach_ > static_cast<double>(bottom))
      return;
    std::int64_t row, col;
    const auto [from, to] = g_.Inside(i, f_, top, bottom);
    for (std::int64_t j = from; j <= to; ++j)
      if (g_.Pixel(i, j, f_, row, col) && row >= top && row <= bottom) fn(row, col);
  }

  // The points from `begin` to `end` (excluded) whose bands may reach rows top to bottom.
  std::pair<std::int64_t, std::int64_t> PointsOn(std::int64_t begin, std::int64_t end,
                                                 std::int64_t top, std::int64_t bottom) const {
    if (g_.layout == TLayout::DownColumn) return {std::max(begin, top), std::min(end, bottom + 1)};
    if (g_.layout == TLayout::AlongRow || g_.n < 2 || g_.y1 == g_.y0) return {begin, end};
    const double perRow = static_cast<double>(g_.n - 1) / (g_.y1 - g_.y0);
    const double a = (static_cast<double>(top) - rowReach_ - g_.y0) * perRow;
    const double b = (static_cast<double>(bottom) + rowReach_ - g_.y0) * perRow;
    const double lo = std::floor(std::min(a, b)) - 2, hi = std::ceil(std::max(a, b)) + 3;
    return {lo <= static_cast<double>(begin) ? begin : std::min(end, static_cast<std::int64_t>(lo)),
            hi >= static_cast<double>(end) ? end : std::max(begin, static_cast<std::int64_t>(hi))};
  }

  // The rows the points from `begin` to `end` (excluded) may touch: top to bottom, none when
  // bottom < top.
  std::pair<std::int64_t, std::int64_t> RowsOf(std::int64_t begin, std::int64_t end) const {
    std::int64_t top = 0, bottom = -1;
    switch (g_.layout) {
      case TLayout::AlongRow:
        if (!across_.empty()) top = across_.front(), bottom = across_.back();
        break;
      case TLayout::DownColumn:
        if (!across_.empty()) top = begin, bottom = end - 1;
        break;
      case TLayout::General: {
        const double a = std::min(g_.Y(begin), g_.Y(end - 1)) - rowReach_;
        const double b = std::max(g_.Y(begin), g_.Y(end - 1)) + rowReach_;
        top = a <= 0 ? 0 : static_cast<std::int64_t>(std::floor(a));
        bottom = b >= static_cast<double>(f_.height - 1) ? f_.height - 1
                                                         : static_cast<std::int64_t>(std::ceil(b));
        break;
      }
    }
    return {top, bottom};
  }

  // Rows a call may take at first: a guess from the pixels a row holds, then learnt as it goes.
  std::int64_t FirstCallRows(std::size_t points, std::int64_t top, std::int64_t bottom) const {
    const double perRow = g_.layout == TLayout::AlongRow ? static_cast<double>(points)
                          : g_.layout == TLayout::DownColumn
                              ? static_cast<double>(across_.size())
                              : static_cast<double>(points) * static_cast<double>(g_.width) /
                                    static_cast<double>(bottom - top + 1);
    return std::clamp<std::int64_t>(
        static_cast<std::int64_t>(static_cast<double>(kCallSamples) / std::max(1.0, perRow)), 1,
        kCallRows);
  }

  void SampleBlock(std::int64_t begin, std::int64_t end) {
    const auto points = static_cast<std::size_t>(end - begin);
    sums_.assign(points, 0);
    inside_.assign(points, 0);
    const auto [top, bottom] = RowsOf(begin, end);
    std::int64_t rows = FirstCallRows(points, top, bottom);
    for (std::int64_t r0 = top; r0 <= bottom;) {
      const std::int64_t r1 = std::min(bottom, r0 + rows - 1);
      const std::int64_t last = SampleRows(begin, end, r0, r1);
      rows = last < r1 ? std::max<std::int64_t>(1, last - r0 + 1) : std::min(kCallRows, 2 * rows);
      r0 = last + 1;
    }
  }

  // One call: reads the rows from r0 that fit in it, at least one and at most to r1, and adds
  // their pixels to the sums of the block's points. Returns the last row read.
  std::int64_t SampleRows(std::int64_t begin, std::int64_t end, std::int64_t r0, std::int64_t r1) {
    const auto [pBegin, pEnd] = PointsOn(begin, end, r0, r1);
    extents_.assign(static_cast<std::size_t>(r1 - r0 + 1), TExtent{});
    if (g_.layout == TLayout::AlongRow) return SampleAlongRow(begin, pBegin, pEnd, r0, r1);
    for (std::int64_t i = pBegin; i < pEnd; ++i)
      ForEachPixel(i, r0, r1, [&](std::int64_t row, std::int64_t col) {
        TExtent& e = extents_[static_cast<std::size_t>(row - r0)];
        e.left = std::min(e.left, col), e.right = std::max(e.right, col);
      });
    const std::int64_t last = ReadSpans(r0, r1);
    for (std::int64_t i = pBegin; i < pEnd; ++i) {
      const auto k = static_cast<std::size_t>(i - begin);
      // Whole sample values: the sum is exact, and the mean rounded once.
      ForEachPixel(i, r0, last, [&](std::int64_t row, std::int64_t col) {
        const TExtent& e = extents_[static_cast<std::size_t>(row - r0)];
        const std::uint16_t* s =
            samples_.data() + static_cast<std::size_t>(e.at + col - e.left) * f_.channels + first_;
        for (int c = 0; c < count_; ++c) sums_[k] += s[c];
        ++inside_[k];
      });
    }
    return last;
  }

  // SampleRows along a row: every row of the band holds the points' own columns, so the sums go
  // a row at a time, over the points in order (a band of thousands of rows across a wide
  // picture is hundreds of millions of samples).
  std::int64_t SampleAlongRow(std::int64_t begin, std::int64_t pBegin, std::int64_t pEnd,
                              std::int64_t r0, std::int64_t r1) {
    const auto first = std::lower_bound(across_.begin(), across_.end(), r0);
    if (pBegin < pEnd)
      for (auto r = first; r != across_.end() && *r <= r1; ++r) {
        TExtent& e = extents_[static_cast<std::size_t>(*r - r0)];
        e.left = pBegin, e.right = pEnd - 1;
      }
    const std::int64_t last = ReadSpans(r0, r1);
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, pEnd - pBegin));
    const auto channels = static_cast<std::size_t>(f_.channels);
    std::uint64_t* const sums = sums_.data() + (pBegin - begin);
    std::uint32_t* const inside = inside_.data() + (pBegin - begin);
    for (auto r = first; n > 0 && r != across_.end() && *r <= last; ++r) {
      const TExtent& e = extents_[static_cast<std::size_t>(*r - r0)];
      const std::uint16_t* s = samples_.data() + static_cast<std::size_t>(e.at) * channels + first_;
      if (count_ == 1 && channels == 1) {
        for (std::size_t k = 0; k < n; ++k) sums[k] += s[k];
      } else {
        for (std::size_t k = 0; k < n; ++k)
          for (int c = 0; c < count_; ++c) sums[k] += s[k * channels + static_cast<std::size_t>(c)];
      }
      for (std::size_t k = 0; k < n; ++k) ++inside[k];
    }
    return last;
  }

  // Reads the spans of the rows from r0 that fit in one call, at least one; returns the last.
  std::int64_t ReadSpans(std::int64_t r0, std::int64_t r1) {
    spans_.clear();
    std::int64_t pixels = 0, last = r1;
    for (std::int64_t r = r0; r <= r1; ++r) {
      TExtent& e = extents_[static_cast<std::size_t>(r - r0)];
      if (e.right < 0) continue;
      const std::int64_t n = e.right - e.left + 1;
      if (!spans_.empty() && pixels + n > kCallSamples) {
        last = r - 1;
        break;
      }
      e.at = pixels;
      spans_.push_back({r, e.left, n});
      pixels += n;
    }
    samples_.resize(static_cast<std::size_t>(pixels) * f_.channels);
    if (!spans_.empty()) source_.ReadSpans(spans_, samples_.data());
    return last;
  }

  // Hands on the block's values, kTakeBlock at a time.
  void Emit(std::int64_t begin, std::int64_t end,
            const std::function<void(std::span<const TNativeSample>)>& take) {
    for (std::int64_t i = begin; i < end; ++i) {
      const auto k = static_cast<std::size_t>(i - begin);
      const double value = inside_[k] == 0
                               ? std::numeric_limits<double>::quiet_NaN()
                               : static_cast<double>(sums_[k]) /
                                     static_cast<double>(std::uint64_t{inside_[k]} * count_);
      const double x = where_.kind == TProfileKind::Segment ? g_.X(i)
                       : where_.kind == TProfileKind::Row   ? static_cast<double>(i)
                                                            : g_.x0;
      const double y = where_.kind == TProfileKind::Segment ? g_.Y(i)
                       : where_.kind == TProfileKind::Row   ? g_.y0
                                                            : static_cast<double>(i);
      out_.push_back({i, x, y, value});
      if (out_.size() == kTakeBlock || i == end - 1) {
        take(out_);
        out_.clear();
      }
    }
  }

  const TSampleSource& source_;
  const TNativeWhere& where_;
  const TSampleFormat& f_;
  const TGeometry g_;
  int first_ = 0, count_ = 1;
  std::vector<std::int64_t> across_;
  const double rowReach_ = std::fabs(g_.rowWidth) + 2;  // how far a band's pixel is from its point
  std::vector<TExtent> extents_;
  std::vector<TRowSpan> spans_;
  std::vector<std::uint16_t> samples_;
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint32_t> inside_;
  std::vector<TNativeSample> out_;
};

}  // namespace

std::int64_t NativeProfileLength(const TNativeWhere& where, const TSampleFormat& format) {
  return GeometryOf(where, format).n;
}

void SampleNativeProfile(const TSampleSource& source, const TNativeWhere& where,
                         const std::function<void(std::span<const TNativeSample>)>& take) {
  TBandSampler(source, where).Run(take);
}

}  // namespace rp
