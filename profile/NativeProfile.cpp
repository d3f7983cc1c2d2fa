#include "NativeProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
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

// The profile's geometry on one picture: the ends of the centre line and the half-widths of the
// band along rows and columns.
struct TGeometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t n = 0;  // points along
  std::int64_t width = 1;
  double colWidth = 0, rowWidth = 0;

  double X(std::int64_t i) const { return Linspace(x0, x1, n, i); }
  double Y(std::int64_t i) const { return Linspace(y0, y1, n, i); }
  // The pixel nearest to offset j of point i, a half rounded up; false when it lies outside.
  bool Pixel(std::int64_t i, std::int64_t j, const TSampleFormat& f, std::int64_t& row,
             std::int64_t& col) const {
    const double cy = Y(i), cx = X(i);
    const double r = std::floor(Linspace(cy - rowWidth, cy + rowWidth, width, j) + 0.5);
    const double c = std::floor(Linspace(cx - colWidth, cx + colWidth, width, j) + 0.5);
    if (!(r >= 0 && r < static_cast<double>(f.height) && c >= 0 &&
          c < static_cast<double>(f.width)))
      return false;
    row = static_cast<std::int64_t>(r);
    col = static_cast<std::int64_t>(c);
    return true;
  }

  // The offsets of point i that may fall inside the picture, first to last: a band far wider
  // than the picture then costs what it holds. The offsets lie on a line, so those inside form
  // one run; it is found with half a pixel to spare on each side, and each offset in it is
  // still checked with Pixel.
  std::pair<std::int64_t, std::int64_t> Inside(std::int64_t i, const TSampleFormat& f) const {
    double lo = 0, hi = static_cast<double>(width - 1);
    const auto clip = [&](double centre, double half, double size) {
      const double start = centre - half, step = width > 1 ? 2 * half / (width - 1) : 0;
      if (std::fabs(step) < 1e-9) {  // the band keeps to one row (column) along this axis
        if (!(start >= -1 && start <= size)) hi = -1;
        return;
      }
      const double a = (-1 - start) / step, b = (size - start) / step;
      lo = std::max(lo, std::floor(std::min(a, b)) - 1);
      hi = std::min(hi, std::ceil(std::max(a, b)) + 1);
    };
    clip(Y(i), rowWidth, static_cast<double>(f.height));
    clip(X(i), colWidth, static_cast<double>(f.width));
    if (!(lo <= hi)) return {0, -1};
    return {static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)};
  }
};

TGeometry GeometryOf(const TNativeWhere& w, const TSampleFormat& f) {
  const auto outside = [&](std::int64_t x, std::int64_t y) {
    return x < 0 || y < 0 || x >= f.width || y >= f.height;
  };
  TGeometry g;
  double theta = 0;
  switch (w.kind) {
    case TProfileKind::Row:
      if (w.y0 < 0 || w.y0 >= f.height)
        throw EOutsidePicture("row " + std::to_string(w.y0) + " is outside " + Size(f));
      g.y0 = g.y1 = static_cast<double>(w.y0);
      g.x1 = static_cast<double>(f.width - 1);
      g.n = f.width;
      break;
    case TProfileKind::Column:
      if (w.x0 < 0 || w.x0 >= f.width)
        throw EOutsidePicture("column " + std::to_string(w.x0) + " is outside " + Size(f));
      g.x0 = g.x1 = static_cast<double>(w.x0);
      g.y1 = static_cast<double>(f.height - 1);
      g.n = f.height;
      theta = std::numbers::pi / 2;  // down the picture, whatever its height
      break;
    case TProfileKind::Segment: {
      for (const auto& [x, y] : {std::pair{w.x0, w.y0}, std::pair{w.x1, w.y1}})
        if (outside(x, y))
          throw EOutsidePicture("point (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is outside " + Size(f));
      g.x0 = static_cast<double>(w.x0), g.y0 = static_cast<double>(w.y0);
      g.x1 = static_cast<double>(w.x1), g.y1 = static_cast<double>(w.y1);
      const double dRow = g.y1 - g.y0, dCol = g.x1 - g.x0;
      theta = std::atan2(dRow, dCol);
      g.n = static_cast<std::int64_t>(std::ceil(std::hypot(dRow, dCol) + 1));
      break;
    }
  }
  if (w.width < 1 || w.width > kMaxProfileWidth)
    throw EArgumentError("a profile's width must be 1 to " + std::to_string(kMaxProfileWidth));
  g.width = w.width;
  g.colWidth = static_cast<double>(w.width - 1) * std::sin(-theta) / 2;
  g.rowWidth = static_cast<double>(w.width - 1) * std::cos(theta) / 2;
  return g;
}

// A piece reads at most about kPieceSamples samples of the band and kPieceRows rows: that bounds
// what it keeps of the rows and of each row it reads. Its values go out kTakeBlock at a time.
constexpr std::int64_t kPieceSamples = 1 << 18;
constexpr double kPieceRows = 1 << 14;
constexpr std::size_t kTakeBlock = 4096;

// The points along of one piece: a row of a picture 65535 pixels wide is one piece, and so is a
// column or a steep segment of 16384 rows.
std::int64_t PiecePoints(const TGeometry& g) {
  const double rowsPerPoint = g.n > 1 ? std::fabs(g.y1 - g.y0) / static_cast<double>(g.n - 1) : 0;
  double points = static_cast<double>(kPieceSamples / g.width);
  if (rowsPerPoint > 0) points = std::min(points, kPieceRows / rowsPerPoint);
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(points));
}

}  // namespace

std::int64_t NativeProfileLength(const TNativeWhere& where, const TSampleFormat& format) {
  return GeometryOf(where, format).n;
}

void SampleNativeProfile(const TSampleSource& source, const TNativeWhere& where,
                         const std::function<void(std::span<const TNativeSample>)>& take) {
  const TSampleFormat& f = source.Format();
  const TGeometry g = GeometryOf(where, f);
  const int channels = f.channels;
  // The sample offsets that enter a value, and what divides their sum.
  int first = 0, count = 1;
  if (channels == 3) {
    switch (where.channel) {
      case TSampleChannel::Red:
        break;
      case TSampleChannel::Green:
        first = 1;
        break;
      case TSampleChannel::Blue:
        first = 2;
        break;
      case TSampleChannel::Mean:
        count = 3;
        break;
    }
  }
  const std::int64_t piece = PiecePoints(g);

  // A row's band lies on the same rows at every point, and a column's on the same columns: for
  // them the offsets are worked out once (with the points' own arithmetic: along a row the
  // points are (i, y0) exactly, down a column (x0, i)). A segment's are worked out at each point.
  std::vector<std::int64_t> across;
  if (where.kind != TProfileKind::Segment) {
    std::int64_t row, col;
    const auto [from, to] = g.Inside(0, f);
    for (std::int64_t j = from; j <= to; ++j)
      if (g.Pixel(0, j, f, row, col)) across.push_back(where.kind == TProfileKind::Row ? row : col);
  }
  // Calls fn(row, col) for each pixel of point i's band inside the picture.
  const auto forEachPixel = [&](std::int64_t i, auto&& fn) {
    switch (where.kind) {
      case TProfileKind::Row:
        for (const std::int64_t r : across) fn(r, i);
        return;
      case TProfileKind::Column:
        for (const std::int64_t c : across) fn(i, c);
        return;
      case TProfileKind::Segment:
        break;
    }
    std::int64_t row, col;
    const auto [from, to] = g.Inside(i, f);
    for (std::int64_t j = from; j <= to; ++j)
      if (g.Pixel(i, j, f, row, col)) fn(row, col);
  };

  struct TExtent {
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), right = -1;  // both included
    std::int64_t at = 0;  // where the row's samples start among those read, in pixels
  };
  std::vector<TExtent> extents;
  std::vector<TRowSpan> spans;
  std::vector<std::uint16_t> samples;
  std::vector<TNativeSample> out;
  for (std::int64_t begin = 0; begin < g.n; begin += piece) {
    const std::int64_t end = std::min(g.n, begin + piece);
    // The rows the piece touches, and the columns of each, from the first to the last.
    std::int64_t top = std::numeric_limits<std::int64_t>::max(), bottom = -1;
    for (std::int64_t i = begin; i < end; ++i)
      forEachPixel(i, [&](std::int64_t row, std::int64_t) {
        top = std::min(top, row), bottom = std::max(bottom, row);
      });
    extents.assign(bottom >= top ? static_cast<std::size_t>(bottom - top + 1) : 0, TExtent{});
    for (std::int64_t i = begin; i < end; ++i)
      forEachPixel(i, [&](std::int64_t row, std::int64_t col) {
        TExtent& e = extents[static_cast<std::size_t>(row - top)];
        e.left = std::min(e.left, col), e.right = std::max(e.right, col);
      });
    spans.clear();
    std::int64_t pixels = 0;
    for (std::size_t r = 0; r < extents.size(); ++r) {
      TExtent& e = extents[r];
      if (e.right < 0) continue;
      e.at = pixels;
      spans.push_back({top + static_cast<std::int64_t>(r), e.left, e.right - e.left + 1});
      pixels += e.right - e.left + 1;
    }
    samples.resize(static_cast<std::size_t>(pixels) * channels);
    if (!spans.empty()) source.ReadSpans(spans, samples.data());

    for (std::int64_t i = begin; i < end; ++i) {
      // Whole sample values: the sum is exact, and the mean rounded once.
      std::uint64_t sum = 0, inside = 0;
      forEachPixel(i, [&](std::int64_t row, std::int64_t col) {
        const TExtent& e = extents[static_cast<std::size_t>(row - top)];
        const std::uint16_t* s =
            samples.data() + static_cast<std::size_t>(e.at + col - e.left) * channels + first;
        for (int k = 0; k < count; ++k) sum += s[k];
        ++inside;
      });
      const double value = inside == 0
                               ? std::numeric_limits<double>::quiet_NaN()
                               : static_cast<double>(sum) / static_cast<double>(inside * count);
      const double x = where.kind == TProfileKind::Segment ? g.X(i)
                       : where.kind == TProfileKind::Row   ? static_cast<double>(i)
                                                           : g.x0;
      const double y = where.kind == TProfileKind::Segment ? g.Y(i)
                       : where.kind == TProfileKind::Row   ? g.y0
                                                           : static_cast<double>(i);
      out.push_back({i, x, y, value});
      if (out.size() == kTakeBlock || i == end - 1) {
        take(out);
        out.clear();
      }
    }
  }
}

}  // namespace rp
