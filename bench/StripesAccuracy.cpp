// How close the stripes' positions come to what the noise allows: Gaussian stripes and blurred
// steps of known position, sampled to 16 bits with white noise, found by FindStripes with the
// threshold their noise sets. For each shape, width and signal-to-noise ratio it prints the RMS
// error of our position, of a parabola through the three samples around the feature, and of the
// sample index, beside the Cramer-Rao bound of the model with all four parameters (level,
// amplitude, position, sigma) unknown over the samples within 5 sigma of the feature.
//
//   stripes_accuracy [TRIALS]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

#include "profile/Stripes.h"

namespace {

enum class TShape { Gaussian, Step };

constexpr double kLevel = 10000, kAmplitude = 20000;

double Model(TShape shape, double t, double centre, double sigma, std::array<double, 4>& g) {
  const double z = (t - centre) / sigma;
  if (shape == TShape::Gaussian) {
    const double e = std::exp(-0.5 * z * z);
    g = {1, e, kAmplitude * e * z / sigma, kAmplitude * e * z * z / sigma};
    return kLevel + kAmplitude * e;
  }
  const double phi = 0.5 * std::erfc(-z / std::numbers::sqrt2);
  const double density = std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi);
  g = {1, phi, -kAmplitude * density / sigma, -kAmplitude * density * z / sigma};
  return kLevel + kAmplitude * phi;
}

// The variance bound of the position: the centre's entry of the inverse Fisher information.
double PositionBound(TShape shape, double centre, double sigma, double noise) {
  std::array<double, 16> f{};
  std::array<double, 4> g;
  for (double t = std::ceil(centre - 5 * sigma); t <= centre + 5 * sigma; t += 1) {
    Model(shape, t, centre, sigma, g);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) f[i * 4 + j] += g[i] * g[j] / (noise * noise);
  }
  // Gauss-Jordan on [F | e2] for the third column of the inverse.
  std::array<double, 4> e{0, 0, 1, 0};
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::abs(f[r * 4 + c]) > std::abs(f[pivot * 4 + c])) pivot = r;
    for (int k = 0; k < 4; ++k) std::swap(f[c * 4 + k], f[pivot * 4 + k]);
    std::swap(e[c], e[pivot]);
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const double m = f[r * 4 + c] / f[c * 4 + c];
      for (int k = 0; k < 4; ++k) f[r * 4 + k] -= m * f[c * 4 + k];
      e[r] -= m * e[c];
    }
  }
  return e[2] / f[2 * 4 + 2];
}

// The vertex of the parabola through y[i - 1], y[i], y[i + 1], as an offset from i, kept within
// a sample of i: a flat parabola through noise would put it anywhere.
double ThreePointVertex(const std::vector<double>& y, std::size_t i) {
  if (i == 0 || i + 1 >= y.size()) return 0;
  const double d = y[i - 1] - 2 * y[i] + y[i + 1];
  return d == 0 ? 0 : std::clamp(0.5 * (y[i - 1] - y[i + 1]) / d, -1.0, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::mt19937_64 random(20261216);
  std::printf(
      "shape,sigma,snr,trials,found,fell_back,ours_rms,three_point_rms,index_rms,bound_rms,"
      "ours_over_bound\n");
  for (const TShape shape : {TShape::Gaussian, TShape::Step}) {
    for (const double sigma : {1.5, 3.0, 6.0}) {
      for (const double snr : {20.0, 100.0}) {
        const double noise = kAmplitude / snr;
        const std::size_t n = static_cast<std::size_t>(std::ceil(16 * sigma)) + 24;
        std::normal_distribution<double> gauss(0, noise);
        std::uniform_real_distribution<double> offset(-0.5, 0.5);
        double ours = 0, three = 0, index = 0, bound = 0;
        int found = 0, fellBack = 0;
        std::vector<double> y(n);
        std::array<double, 4> g;
        for (int trial = 0; trial < trials; ++trial) {
          const double centre = static_cast<double>(n / 2) + offset(random);
          for (std::size_t i = 0; i < n; ++i) {
            const double v = Model(shape, static_cast<double>(i), centre, sigma, g) + gauss(random);
            y[i] = std::clamp(std::round(v), 0.0, 65535.0);
          }
          bound += PositionBound(shape, centre, sigma, noise);
          const rp::TStripes s = rp::FindStripes(y);
          const rp::TStripeKind kind =
              shape == TShape::Gaussian ? rp::TStripeKind::Max : rp::TStripeKind::Rise;
          const rp::TStripe* best = nullptr;
          for (const rp::TStripe& f : s.Features)
            if (f.Kind == kind &&
                (!best || std::abs(f.Position - centre) < std::abs(best->Position - centre)))
              best = &f;
          if (!best) continue;
          ++found;
          fellBack += best->FellBack;
          ours += std::pow(best->Position - centre, 2);
          double simple;
          double at;
          if (shape == TShape::Gaussian) {
            at = static_cast<double>(best->Index);
            simple = at + ThreePointVertex(y, best->Index);
          } else {
            // A step's index is the last sample before its half-way crossing, so the edge lies
            // half a sample on; the three-point parabola goes through the steepest difference of
            // neighbours (at half-samples) within 2 sigma of the index and the two beside it.
            std::vector<double> d(n - 1);
            for (std::size_t i = 0; i + 1 < n; ++i) d[i] = y[i + 1] - y[i];
            const std::size_t reach = static_cast<std::size_t>(std::ceil(2 * sigma));
            const std::size_t from = best->Index > reach ? best->Index - reach : 0;
            const std::size_t to = std::min(best->Index + reach + 1, d.size());
            const std::size_t i = static_cast<std::size_t>(
                std::max_element(d.begin() + from, d.begin() + to) - d.begin());
            at = static_cast<double>(best->Index) + 0.5;
            simple = static_cast<double>(i) + 0.5 + ThreePointVertex(d, i);
          }
          three += std::pow(simple - centre, 2);
          index += std::pow(at - centre, 2);
        }
        const double f = std::max(found, 1);
        const double oursRms = std::sqrt(ours / f), boundRms = std::sqrt(bound / trials);
        std::printf("%s,%g,%g,%d,%d,%d,%.4f,%.4f,%.4f,%.4f,%.2f\n",
                    shape == TShape::Gaussian ? "gaussian" : "step", sigma, snr, trials, found,
                    fellBack, oursRms, std::sqrt(three / f), std::sqrt(index / f), boundRms,
                    oursRms / boundRms);
      }
    }
  }
}
