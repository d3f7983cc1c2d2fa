#include "Stripes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "QuadraticFit.h"
#include "graphics/Exceptions.h"

namespace rp {

namespace {

// A local maximum of the (possibly negated) values, with what its width and fit need.
struct TPeak {
  std::size_t Index;
  std::size_t LeftBase, RightBase;
  double Prominence;
};

// The local maxima, a plateau counted once at its middle sample. The first and last samples are
// never maxima: nothing is known beyond them.
std::vector<std::size_t> LocalMaxima(std::span<const double> x) {
  std::vector<std::size_t> peaks;
  peaks.reserve(x.size() / 2);  // at most every other sample
  const std::size_t last = x.size() - 1;
  std::size_t i = 1;
  while (i < last) {
    if (x[i - 1] < x[i]) {
      std::size_t ahead = i + 1;
      while (ahead < last && x[ahead] == x[i]) ++ahead;
      if (x[ahead] < x[i]) {
        peaks.push_back((i + ahead - 1) / 2);
        i = ahead;
      }
    }
    ++i;
  }
  return peaks;
}

// For every peak, the lowest sample between it and the nearest strictly higher sample on one
// side (or the end), and where it is: the one nearest the peak among equals. Walking out from
// each peak would cost the product of peaks and their reach; a stack of the samples not yet
// overtaken, each holding the minimum of the samples it overtook, does it in one pass. Sample k of
// the pass is x[at(k)], so the right side is the same pass run from the end; peaks are given in
// the order the pass meets them, and found(j, min, base) is told of peaks[j].
template <class At, class Found>
void SideMinima(std::span<const double> x, std::span<const std::size_t> peaks, At at, Found found) {
  struct TEntry {
    double Value;
    std::size_t K;     // pass position of the sample
    double Min;        // minimum of the samples it overtook
    std::size_t MinK;  // pass position of that minimum (the latest among equals)
  };
  std::vector<TEntry> stack;
  const std::size_t n = x.size(), count = peaks.size();
  std::size_t next = 0;  // the next peak in pass order
  constexpr double kNone = std::numeric_limits<double>::infinity();
  double carried = kNone;  // what the sample before held, when it was not stacked
  std::size_t carriedK = 0;
  for (std::size_t k = 0; k < n && next < count; ++k) {
    const double v = x[at(k)];
    double min = carried;
    std::size_t minK = carriedK;
    carried = kNone;
    while (!stack.empty() && stack.back().Value <= v) {
      const TEntry& top = stack.back();
      // The samples merged so far come after top, top after its own: a later sample wins ties.
      if (top.Value < min) min = top.Value, minK = top.K;
      if (top.Min < min) min = top.Min, minK = top.MinK;
      stack.pop_back();
    }
    if (peaks[next] == at(k)) {
      const bool lower = min < v;
      found(next++, lower ? min : v, at(lower ? minK : k));
    }
    // A sample that the next one overtakes need not be stacked: it and what it overtook go
    // straight to the next, as its popping would merge them. Noise halves the stack's work so.
    if (k + 1 < n && x[at(k + 1)] > v) {
      carried = v, carriedK = k;
      if (min < v) carried = min, carriedK = minK;
      continue;
    }
    stack.push_back({v, k, min, minK});
  }
}

// The peaks whose prominence is at least the threshold, with their bases: prominence is the
// height over the higher of the two side minima. A peak whose left side alone falls short is
// dropped after the first pass, so the second keeps track of the few that remain.
std::vector<TPeak> ProminentPeaks(std::span<const double> x, double threshold) {
  std::vector<std::size_t> at = LocalMaxima(x);
  const std::size_t n = x.size();
  std::vector<TPeak> kept;
  SideMinima(
      x, at, [](std::size_t k) { return k; },
      [&](std::size_t j, double min, std::size_t base) {
        if (x[at[j]] - min >= threshold) kept.push_back({at[j], base, 0, min});
      });
  // The right pass meets them from the end; Prominence holds the left minimum until then.
  at.resize(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) at[i] = kept[kept.size() - 1 - i].Index;
  std::vector<TPeak> prominent;
  SideMinima(
      x, at, [n](std::size_t k) { return n - 1 - k; },
      [&](std::size_t j, double min, std::size_t base) {
        TPeak& peak = kept[kept.size() - 1 - j];
        peak.Prominence = x[peak.Index] - std::max(peak.Prominence, min);
        peak.RightBase = base;
        if (peak.Prominence >= threshold) prominent.push_back(peak);
      });
  std::reverse(prominent.begin(), prominent.end());
  return prominent;
}

// Where the profile falls to half the prominence on either side of the peak, between its bases.
struct THalfWidth {
  double Left, Right;
};

THalfWidth HalfWidth(std::span<const double> x, const TPeak& peak) {
  const double height = x[peak.Index] - peak.Prominence * 0.5;
  std::size_t i = peak.Index;
  while (peak.LeftBase < i && height < x[i]) --i;
  double left = static_cast<double>(i);
  if (x[i] < height) left += (height - x[i]) / (x[i + 1] - x[i]);
  i = peak.Index;
  while (i < peak.RightBase && height < x[i]) ++i;
  double right = static_cast<double>(i);
  if (x[i] < height) right -= (height - x[i]) / (x[i - 1] - x[i]);
  return {left, right};
}

// The least-squares fit of a feature's shape, by Levenberg-Marquardt: four parameters need no
// more than the normal equations of a 4 x 4 system, solved by Cholesky, so a library would add
// a dependency without making it shorter. Parameters: level, amplitude, centre, sigma.
using TParams = std::array<double, 4>;

enum class TShape { Gaussian, Step };

// The model's value at z = (t - centre) / sigma and its gradient in the parameters, given
// e = exp(-z^2 / 2).
double Model(TShape shape, const TParams& p, double z, double e, TParams& gradient) {
  if (shape == TShape::Gaussian) {
    const double ae = p[1] * e;
    gradient = {1.0, e, ae * z / p[3], ae * z * z / p[3]};
    return p[0] + ae;
  }
  const double phi = 0.5 * std::erfc(-z * std::numbers::sqrt2 * 0.5);
  const double slope = p[1] * e * (0.5 * std::numbers::inv_sqrtpi * std::numbers::sqrt2) / p[3];
  gradient = {1.0, phi, -slope, -slope * z};
  return p[0] + p[1] * phi;
}

// The sum of squared residuals over samples [first, last] and the normal equations there, in one
// pass: the model's exponential is the cost, and a trial that is accepted needs both.
struct TNormal {
  double Sum = 0;
  std::array<double, 16> JtJ{};  // lower triangle
  TParams JtR{};
};

TNormal Residuals(TShape shape, std::span<const double> y, std::size_t first, std::size_t last,
                  const TParams& p) {
  // exp(-z^2 / 2) at samples one apart is a product: each factor is the last one times
  // exp(-h^2), h = 1 / sigma, which saves an exponential a sample. Far out in the tails or with
  // a very narrow sigma the factors would leave the range of doubles: there each is computed.
  const double h = 1 / p[3];
  const double z0 = (static_cast<double>(first) - p[2]) * h;
  const double zLast = (static_cast<double>(last) - p[2]) * h;
  const bool product = std::max(std::abs(z0), std::abs(zLast)) <= 20 && h <= 10;
  double e = std::exp(-0.5 * z0 * z0), factor = std::exp(-(z0 + 0.5 * h) * h);
  const double shrink = std::exp(-h * h);
  TNormal sums;
  TParams g;
  for (std::size_t k = first; k <= last; ++k) {
    const double z = (static_cast<double>(k) - p[2]) * h;
    if (!product) e = std::exp(-0.5 * z * z);
    const double r = y[k] - Model(shape, p, z, e, g);
    e *= factor;
    factor *= shrink;
    sums.Sum += r * r;
    for (int i = 0; i < 4; ++i) {
      sums.JtR[i] += g[i] * r;
      for (int j = 0; j <= i; ++j) sums.JtJ[i * 4 + j] += g[i] * g[j];
    }
  }
  return sums;
}

// Solves (A + lambda diag A) d = b for the lower triangle of A; false when not positive definite.
bool SolveDamped(const std::array<double, 16>& a, const TParams& b, double lambda, TParams& d) {
  std::array<double, 16> l{};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = a[i * 4 + j];
      if (i == j) s += lambda * std::max(a[i * 4 + i], 1e-300);
      for (int k = 0; k < j; ++k) s -= l[i * 4 + k] * l[j * 4 + k];
      if (i == j) {
        if (!(s > 0)) return false;
        l[i * 4 + i] = std::sqrt(s);
      } else {
        l[i * 4 + j] = s / l[j * 4 + j];
      }
    }
  }
  TParams z;
  for (int i = 0; i < 4; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= l[i * 4 + k] * z[k];
    z[i] = s / l[i * 4 + i];
  }
  for (int i = 3; i >= 0; --i) {
    double s = z[i];
    for (int k = i + 1; k < 4; ++k) s -= l[k * 4 + i] * d[k];
    d[i] = s / l[i * 4 + i];
  }
  return true;
}

// A fit has settled when a step moves the centre by less than this many samples (and sigma by
// less than this share): a hundred times less than the noise lets any position be known.
constexpr double kSettled = 1e-4;

// Fits the shape to samples [first, last], starting from p. True when it converged to a finite
// result with a positive sigma and its centre within [low, high]; p is then the fit. A sigma
// that outgrows the samples ends the fit at once: the shape does not describe them.
bool FitShape(TShape shape, std::span<const double> y, std::size_t first, std::size_t last,
              double low, double high, TParams& p) {
  const double span = static_cast<double>(last - first + 1);
  TNormal at = Residuals(shape, y, first, last, p);
  TParams step, trial;
  double lambda = 1e-6;
  for (int iteration = 0; iteration < 30; ++iteration) {
    if (SolveDamped(at.JtJ, at.JtR, lambda, step)) {
      for (int i = 0; i < 4; ++i) trial[i] = p[i] + step[i];
      if (trial[3] > 0) {
        const TNormal next = Residuals(shape, y, first, last, trial);
        if (next.Sum <= at.Sum) {  // false for NaN
          p = trial;
          at = next;
          if (!(p[3] < span)) return false;
          if (std::abs(step[2]) < kSettled && std::abs(step[3]) < kSettled * p[3])
            return p[2] >= low && p[2] <= high;
          lambda = std::max(lambda * 0.1, 1e-12);
          continue;
        }
      }
    }
    // No step along this direction lowers the sum any more: the fit is at its minimum.
    lambda *= 10;
    if (lambda > 1e12) return std::isfinite(at.Sum) && p[2] >= low && p[2] <= high;
  }
  return false;
}

// Samples within reach of a feature's centre, inside the feature's own bounds.
void Window(double centre, double reach, std::size_t low, std::size_t high, std::size_t& first,
            std::size_t& last) {
  const double from = std::max(std::floor(centre - reach), static_cast<double>(low));
  const double to = std::min(std::ceil(centre + reach), static_cast<double>(high));
  first = static_cast<std::size_t>(from);
  last = static_cast<std::size_t>(std::max(to, from));
}

constexpr std::size_t kFewestFitPoints = 5;
// Sigma over the full width at half maximum of a Gaussian, and over the 10-90 % width of a
// blurred step.
constexpr double kSigmaPerHalfWidth = 0.42466090014400953;
constexpr double kSigmaPerRiseWidth = 0.39015207303618;
// How far from its centre a feature is fitted, in sigmas, and a few samples at least. A
// Gaussian's position is told by the samples within about two sigmas, but a step's depends on
// its two levels, which the samples out to five sigmas pin down: fitting less of a blurred step
// gave errors up to 1.16 times the bound where five sigmas give 1.01.
constexpr double kReach = 5.0, kFewestReach = 3.0;
// The largest share of the stretch between its neighbours that an extremum's half width may fill
// and still be fitted.
constexpr double kFlattest = 0.75;

// A feature of the negated values is one of the values.
TStripe Finish(TStripe s, bool negated) {
  if (negated) s.Intensity = -s.Intensity;
  return s;
}

// Places a maximum of y (the values, negated for a minimum) and returns it as a feature;
// previous and next are its neighbours in the chain of extrema and ends.
TStripe PlaceExtremum(std::span<const double> y, const TPeak& peak, bool negated,
                      std::size_t previous, std::size_t next) {
  const THalfWidth half = HalfWidth(y, peak);
  TStripe s{negated ? TStripeKind::Min : TStripeKind::Max,
            peak.Index,
            static_cast<double>(peak.Index),
            y[peak.Index],
            peak.Prominence,
            half.Right - half.Left,
            true};
  const auto inside = [&](double t) { return t >= half.Left && t <= half.Right; };

  // First vertex: the parabola over the samples at and just beyond half prominence.
  std::size_t first = std::max(static_cast<std::size_t>(std::floor(half.Left)), peak.LeftBase);
  std::size_t last = std::min(static_cast<std::size_t>(std::ceil(half.Right)), peak.RightBase);
  if (last - first < 2) {
    first = std::max(peak.Index - 1, peak.LeftBase);
    last = std::min(peak.Index + 1, peak.RightBase);
  }
  if (last - first >= 2) {
    std::vector<double> t(last - first + 1);
    for (std::size_t k = first; k <= last; ++k)
      t[k - first] = static_cast<double>(k) - static_cast<double>(peak.Index);
    double a0 = 0, a1 = 0, a2 = 0;
    try {
      QuadraticFit(t, y.subspan(first, t.size()), a0, a1, a2);
    } catch (const EMathError&) {
      a2 = 0;
    }
    if (a2 < 0) {
      const double dx = -a1 / (2 * a2);
      const double vertex = static_cast<double>(peak.Index) + dx;
      // A parabola over a flat top and its steep flanks rises far above it: the simple estimate
      // of the intensity is never above the feature's highest sample.
      if (inside(vertex))
        s.Position = vertex, s.Intensity = std::min(a0 + dx * (a1 + dx * a2), y[peak.Index]);
    }
  }

  // Then the Gaussian on its level, over the samples within reach that are the feature's own:
  // between its bases and its neighbours in the chain of extrema. A feature whose half width
  // fills most of the stretch between its neighbours is a flat floor or top whose flanks are the
  // neighbours' own, which a Gaussian does not describe: it keeps the simple estimate.
  if (s.Width > kFlattest * static_cast<double>(next - previous)) return Finish(s, negated);
  const double sigma = std::max(s.Width * kSigmaPerHalfWidth, 0.25);
  Window(s.Position, std::max(kReach * sigma, kFewestReach), std::max(peak.LeftBase, previous),
         std::min(peak.RightBase, next), first, last);
  if (last - first + 1 >= kFewestFitPoints) {
    TParams p{y[peak.Index] - peak.Prominence, peak.Prominence, s.Position, sigma};
    if (FitShape(TShape::Gaussian, y, first, last, half.Left, half.Right, p) && p[1] > 0) {
      s.Position = p[2];
      s.Intensity = p[0] + p[1];
      s.FellBack = false;
    }
  }
  return Finish(s, negated);
}

// A point of the chain that edges run between: an end of the profile or an extremum.
struct TLevel {
  std::size_t Index;
  double Value;
};

// Places the edge from a to b, whose levels differ; y is x, negated for a fall so that the edge
// rises. The profile crosses each level between a and b at least once: the first crossing of
// the half-way level is the edge's, and the 10 % and 90 % crossings are the nearest on either
// side of it.
TStripe PlaceEdge(std::span<const double> y, TLevel a, TLevel b, bool negated) {
  const double low = a.Value, high = b.Value, rise = high - low;
  const double half = low + rise * 0.5, tenth = low + rise * 0.1, ninth = low + rise * 0.9;
  std::size_t i = a.Index;
  while (!(y[i] < half && y[i + 1] >= half)) ++i;
  std::size_t j = i;
  while (j > a.Index && y[j] > tenth) --j;
  const double from = static_cast<double>(j) + (tenth - y[j]) / (y[j + 1] - y[j]);
  j = i + 1;
  while (j < b.Index && y[j] < ninth) ++j;
  const double to = static_cast<double>(j) - (y[j] - ninth) / (y[j] - y[j - 1]);
  const double crossing = static_cast<double>(i) + (half - y[i]) / (y[i + 1] - y[i]);

  TStripe s{
      negated ? TStripeKind::Fall : TStripeKind::Rise, i, crossing, half, rise, to - from, true};
  const double sigma = std::max(s.Width * kSigmaPerRiseWidth, 0.25);
  std::size_t first, last;
  Window(crossing, std::max(kReach * sigma, kFewestReach), a.Index, b.Index, first, last);
  if (last - first + 1 >= kFewestFitPoints) {
    TParams p{low, rise, crossing, sigma};
    if (FitShape(TShape::Step, y, first, last, from - 0.5, to + 0.5, p) && p[1] > 0) {
      s.Position = p[2];
      s.Intensity = p[0] + p[1] * 0.5;
      s.FellBack = false;
    }
  }
  if (negated) s.Intensity = -s.Intensity;
  return s;
}

void CheckFinite(std::span<const double> values) {
  for (double v : values)
    if (!std::isfinite(v)) throw EInvalidOp();
}

double Median(std::vector<double>& v) {
  const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), middle, v.end());
  if (v.size() % 2) return *middle;
  return (*middle + *std::max_element(v.begin(), middle)) * 0.5;
}

// d is scratch room of at least x.size() - 1 values.
double NoiseThreshold(std::span<const double> x, std::vector<double>& d) {
  const std::size_t n = x.size();
  if (n < 3) return 0;
  d.resize(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) d[i] = x[i + 1] - x[i];
  const double centre = Median(d);
  for (double& v : d) v = std::abs(v - centre);
  double sigma = 1.4826 * Median(d) / std::numbers::sqrt2;
  // More than half the differences alike: no noise, or samples quantised to whole levels with
  // noise under a level. Whole numbers are taken for the latter, with half a level of noise.
  if (sigma == 0 && std::all_of(x.begin(), x.end(), [](double v) { return v == std::round(v); }))
    sigma = 0.5;
  const auto [lowest, highest] = std::minmax_element(x.begin(), x.end());
  return std::max(2 * std::sqrt(2 * std::log(static_cast<double>(n))) * sigma,
                  (*highest - *lowest) / 100);
}

}  // namespace

double StripeNoiseThreshold(std::span<const double> values) {
  CheckFinite(values);
  std::vector<double> scratch;
  return NoiseThreshold(values, scratch);
}

TStripes FindStripes(std::span<const double> values, std::optional<double> prominence) {
  CheckFinite(values);
  if (prominence && !(std::isfinite(*prominence) && *prominence >= 0))
    throw EArgumentError("The prominence must be a finite number at least 0");
  TStripes result;
  std::vector<double> negated;  // first the noise threshold's scratch room
  result.Prominence = prominence ? *prominence : NoiseThreshold(values, negated);
  const double threshold = result.Prominence;
  const std::size_t n = values.size();
  if (n < 3) return result;

  negated.resize(n);
  std::transform(values.begin(), values.end(), negated.begin(), [](double v) { return -v; });
  // The chain: the first sample, the maxima and minima in order, the last sample.
  std::vector<TLevel> chain{{0, values[0]}};
  std::array<std::vector<TPeak>, 2> peaks{ProminentPeaks(values, threshold),
                                          ProminentPeaks(negated, threshold)};
  struct TLink {
    const TPeak* Peak;
    bool Minimum;
  };
  std::vector<TLink> extrema;
  for (const bool minima : {false, true})
    for (const TPeak& peak : peaks[minima]) extrema.push_back({&peak, minima});
  std::sort(extrema.begin(), extrema.end(),
            [](const TLink& a, const TLink& b) { return a.Peak->Index < b.Peak->Index; });
  for (const TLink& e : extrema) chain.push_back({e.Peak->Index, values[e.Peak->Index]});
  chain.push_back({n - 1, values[n - 1]});
  for (std::size_t k = 0; k < extrema.size(); ++k) {
    const TLink& e = extrema[k];
    result.Features.push_back(PlaceExtremum(e.Minimum ? std::span<const double>(negated) : values,
                                            *e.Peak, e.Minimum, chain[k].Index,
                                            chain[k + 2].Index));
  }
  for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
    const TLevel a = chain[k], b = chain[k + 1];
    const double step = b.Value - a.Value;
    if (step == 0 || !(std::abs(step) >= threshold)) continue;
    if (step > 0) {
      result.Features.push_back(PlaceEdge(values, a, b, false));
    } else {
      result.Features.push_back(PlaceEdge(negated, {a.Index, -a.Value}, {b.Index, -b.Value}, true));
    }
  }

  std::stable_sort(
      result.Features.begin(), result.Features.end(), [](const TStripe& a, const TStripe& b) {
        return a.Position < b.Position || (a.Position == b.Position && a.Index < b.Index);
      });
  result.FellBack = static_cast<std::size_t>(std::count_if(
      result.Features.begin(), result.Features.end(), [](const TStripe& s) { return s.FellBack; }));
  return result;
}

}  // namespace rp
