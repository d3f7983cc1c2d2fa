// Stripes: which maxima, minima and edges a profile has, with their measures; sub-pixel positions
// of noiseless shapes; the threshold the noise sets; bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "graphics/Exceptions.h"
#include "profile/Stripes.h"

namespace rp::test {
namespace {

using K = TStripeKind;

// Fall leaves the switch so that the function ends in a return. With no default label, a compiler
// that warns about unhandled enumerators can point out a new kind, which would otherwise print as
// "fall".
const char* Name(K k) {
  switch (k) {
    case K::Max:
      return "max";
    case K::Min:
      return "min";
    case K::Rise:
      return "rise";
    case K::Fall:
      break;
  }
  return "fall";
}

// The tables fill this by position, and three doubles stand side by side, so swapping two of them
// still compiles and shows only as a failed comparison.
struct TExpected {
  K Kind;
  std::size_t Index;
  double Position, Prominence, Width;
  // True where the simple estimate from the samples is expected to stand instead of a fitted
  // shape.
  bool FellBack;
};

struct TCase {
  std::string Name;
  std::vector<double> Values;
  // Empty lets FindStripes take its threshold from the noise; 0.0 is a threshold like any other,
  // not a missing one.
  std::optional<double> Prominence;
  std::vector<TExpected> Features;
};

// std::to_string keeps six decimals, so a width that is off by 1e-8 looks right here; the failed
// EXPECT_NEAR prints the difference.
std::string Describe(const TStripe& s) {
  return std::string(Name(s.Kind)) + " at " + std::to_string(s.Index) + " position " +
         std::to_string(s.Position) + " prominence " + std::to_string(s.Prominence) + " width " +
         std::to_string(s.Width) + (s.FellBack ? " (fell back)" : "");
}

void ExpectFeatures(const TCase& c) {
  SCOPED_TRACE(c.Name);
  const TStripes found = FindStripes(c.Values, c.Prominence);
  std::string all;
  for (const TStripe& s : found.Features) all += Describe(s) + "; ";
  // This has to be fatal, because the loop below indexes the found features by the expected count.
  // It leaves only this function, so the remaining cases of the table still run.
  ASSERT_EQ(found.Features.size(), c.Features.size()) << all;
  std::size_t fellBack = 0;
  for (std::size_t i = 0; i < c.Features.size(); ++i) {
    const TStripe& s = found.Features[i];
    const TExpected& e = c.Features[i];
    SCOPED_TRACE(Describe(s));
    EXPECT_EQ(s.Kind, e.Kind);
    EXPECT_EQ(s.Index, e.Index);
    EXPECT_NEAR(s.Position, e.Position, 1e-6);
    EXPECT_NEAR(s.Prominence, e.Prominence, 1e-12);
    EXPECT_NEAR(s.Width, e.Width, 1e-9);
    EXPECT_EQ(s.FellBack, e.FellBack);
    // The flag adds as 0 or 1; the sum checks that the total FindStripes reports agrees with the
    // flags on its features.
    fellBack += s.FellBack;
  }
  EXPECT_EQ(found.FellBack, fellBack);
}

// Small profiles whose features are known: which extrema count and where a plateau is placed
// follow scipy.signal.find_peaks, peak_prominences and peak_widths(rel_height=0.5); an edge's
// index is the last sample before the half-way crossing, its width the 10-90 % distance.
TEST(Stripes, FindsTheFeaturesOfSmallProfiles) {
  // In 0,0,1,4,1,0,0 the rise crosses half height, 2, at 2 + (2-1)/3; its 10 % and 90 % levels,
  // 0.4 and 3.6, lie at 1.4 and 2 + 2.6/3, hence the width 1.4 + 1/15. An extremum that fell back
  // sits at the vertex of the parabola through its sample and the two beside it: 0,3,1 around
  // sample 1 gives 1.1. A prominence equal to the threshold counts: the staircase rising by 2 is
  // found at 2.0 and gone at 2.5.
  const TCase cases[] = {
      {"single peak: too few samples on its flanks to fit the edges",
       {0, 0, 1, 4, 1, 0, 0},
       1.0,
       {{K::Rise, 2, 2 + 1 / 3.0, 4, 1.4 + 1 / 15.0, true},
        {K::Max, 3, 3, 4, 4 / 3.0, false},
        {K::Fall, 3, 3 + 2 / 3.0, 4, 1.4 + 1 / 15.0, true}}},
      {"plateau of two: placed at its left middle sample, found between the two",
       {0, 0, 4, 4, 0, 0},
       1.0,
       {{K::Rise, 1, 1.5, 4, 0.8, true},
        {K::Max, 2, 2.5, 4, 2, true},
        {K::Fall, 3, 3.5, 4, 0.8, true}}},
      {"plateau of three: placed at its middle; a Gaussian does not fit a flat top",
       {0, 0, 4, 4, 4, 0, 0},
       1.0,
       {{K::Rise, 1, 1.5, 4, 0.8, true},
        {K::Max, 3, 3, 4, 3, true},
        {K::Fall, 4, 4.5, 4, 0.8, true}}},
      {"a minimum on a high level: its edges, with one sample on the low side, are not fitted",
       {5, 5, 5, 3, 1, 3, 5, 5, 5},
       1.0,
       {{K::Fall, 2, 3, 4, 1.6, true}, {K::Min, 4, 4, 4, 2, false}, {K::Rise, 4, 5, 4, 1.6, true}}},
      {"neighbouring peaks: the lower one's prominence is over its higher base",
       {0, 3, 1, 5, 0, 0},
       2.0,
       {{K::Rise, 0, 0.5, 3, 0.8, true},
        {K::Max, 1, 1.1, 2, 5 / 6.0, true},
        {K::Fall, 1, 1.5, 2, 0.8, true},
        {K::Min, 2, 11 / 6.0, 2, 0.75, true},
        {K::Rise, 2, 2.5, 4, 0.8, true},
        {K::Max, 3, 3 - 1 / 18.0, 5, 1.125, true},
        {K::Fall, 3, 3.5, 5, 0.8, true}}},
      {"neighbouring peaks, a higher threshold: the lower one and the dip go",
       {0, 3, 1, 5, 0, 0},
       2.5,
       {{K::Rise, 0, 2.5 / 3, 5, 2.875 - 0.5 / 3, true},
        {K::Max, 3, 3 - 1 / 18.0, 5, 1.125, true},
        {K::Fall, 3, 3.5, 5, 0.8, true}}},
      {"a rise and a fall that are whole steps, fitted",
       {0, 0, 0, 1, 4, 5, 5, 5, 5, 5, 4, 1, 0, 0, 0},
       1.0,
       {{K::Rise, 3, 3.5, 5, 2, false},
        {K::Max, 7, 7, 5, 7, true},
        {K::Fall, 10, 10.5, 5, 2, false}}},
      {"ends: the profile starts high and ends high, and neither end is a maximum",
       {4, 1, 0, 0, 0, 1, 4},
       1.0,
       {{K::Fall, 0, 2 / 3.0, 4, 1.4 + 1 / 15.0, true},
        {K::Min, 3, 3, 4, 4 + 2 / 3.0, true},
        {K::Rise, 5, 5 + 1 / 3.0, 4, 1.4 + 1 / 15.0, true}}},
      {"all plateaus",
       {1, 1, 3, 3, 1, 1, 3, 3, 1, 1},
       1.0,
       {{K::Rise, 1, 1.5, 2, 0.8, true},
        {K::Max, 2, 2.5, 2, 2, true},
        {K::Fall, 3, 3.5, 2, 0.8, true},
        {K::Min, 4, 4.5, 2, 2, true},
        {K::Rise, 5, 5.5, 2, 0.8, true},
        {K::Max, 6, 6.5, 2, 2, true},
        {K::Fall, 7, 7.5, 2, 0.8, true}}},
      {"a staircase: one rise from the first level to the last, no extrema",
       {1, 1, 2, 2, 3, 3},
       1.0,
       {{K::Rise, 1, 2.5, 2, 2.6, false}}},
      {"a staircase whose steps are each below the threshold, its whole rise above",
       {1, 1, 2, 2, 3, 3},
       2.0,
       {{K::Rise, 1, 2.5, 2, 2.6, false}}},
      {"a staircase below the threshold", {1, 1, 2, 2, 3, 3}, 2.5, {}},
      {"constant", {3, 3, 3, 3, 3}, 0.0, {}},
      {"constant, threshold from the noise", {3, 3, 3, 3, 3}, std::nullopt, {}},
      {"one sample", {7}, 0.0, {}},
      {"two samples", {0, 9}, 0.0, {}},
      {"no samples", {}, std::nullopt, {}},
  };
  for (const TCase& c : cases) ExpectFeatures(c);
}

// Noiseless shapes sampled at whole samples: the fit finds their centre and level to far better
// than a sample, whatever their width, and never falls back.
TEST(Stripes, FitsNoiselessShapesExactly) {
  struct TShapeCase {
    const char* Name;
    K Kind;
    // In samples, for the Gaussian and for the blur of an edge alike.
    double Sigma;
  };
  const TShapeCase cases[] = {
      {"narrow maximum", K::Max, 1.5}, {"maximum", K::Max, 3},        {"wide maximum", K::Max, 6},
      {"minimum", K::Min, 3},          {"narrow rise", K::Rise, 1.5}, {"rise", K::Rise, 3},
      {"wide rise", K::Rise, 6},       {"fall", K::Fall, 3},
  };
  // The centre lies between samples, so answering with the nearest one, 40, would miss by 0.3.
  // With 81 samples, even the widest shape, sigma 6, has more than six sigma on both sides and
  // flattens out before the ends.
  constexpr double kCentre = 40.3, kLevel = 10, kAmplitude = 100;
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool edge = c.Kind == K::Rise || c.Kind == K::Fall;
    const double sign = c.Kind == K::Min || c.Kind == K::Fall ? -1 : 1;
    std::vector<double> values(81);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double z = (static_cast<double>(i) - kCentre) / c.Sigma;
      // The edge is the normal distribution function written with erfc: it climbs from 0 to 1 and
      // is 0.5 at the centre. The sign then turns it into a fall, or the Gaussian into a minimum.
      const double shape = edge ? 0.5 * std::erfc(-z / std::sqrt(2.0)) : std::exp(-0.5 * z * z);
      values[i] = kLevel + sign * kAmplitude * shape;
    }
    const TStripes found = FindStripes(values, 1.0);
    // A maximum or minimum also brings its two edges, so the feature is picked by kind. The
    // pointer refers into found, which must outlive it.
    const TStripe* feature = nullptr;
    for (const TStripe& s : found.Features)
      if (s.Kind == c.Kind) feature = &s;
    ASSERT_NE(feature, nullptr);
    EXPECT_FALSE(feature->FellBack);
    EXPECT_NEAR(feature->Position, kCentre, 1e-6);
    // An extremum has the full amplitude at its centre and an edge half of it: 110 for a maximum,
    // -90 for a minimum, 60 for a rise and -40 for a fall.
    EXPECT_NEAR(feature->Intensity, kLevel + sign * kAmplitude * (edge ? 0.5 : 1), 1e-6);
  }
}

// A flat-topped bar, which no Gaussian describes, keeps the simple estimate: its position in the
// middle of the bar and its intensity the bar's level, never above any of its samples.
TEST(Stripes, AFlatBarKeepsItsLevel) {
  for (const double level : {200.0, 60000.0}) {
    std::vector<double> values(50, 0.0);
    // The bar covers samples 20 to 29, so its middle is 24.5.
    for (std::size_t i = 20; i < 30; ++i) values[i] = level;
    const TStripes found = FindStripes(values, std::nullopt);
    const TStripe* bar = nullptr;
    for (const TStripe& s : found.Features)
      if (s.Kind == K::Max) bar = &s;
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->Position, 24.5, 0.5);
    // There is no tolerance upwards: a Gaussian fitted to the bar could peak above the flat top,
    // and that must not be reported. Downwards one per cent is allowed, so 198 passes for 200.
    EXPECT_LE(bar->Intensity, level);
    EXPECT_GE(bar->Intensity, level * 0.99);
  }
}

// Normal deviates from a generator whose sequence the standard fixes.
class TNoise {
 public:
  explicit TNoise(std::uint32_t seed) : random_(seed) {}
  // Box-Muller from two draws. The 1 added to the first keeps u above zero, where the logarithm
  // would be infinite, and the divisor 2^32 + 1 keeps it below one. The draws are separate
  // statements so that their order is fixed. std::normal_distribution would not do, since its
  // algorithm is left to the library.
  double operator()() {
    const double u = (static_cast<double>(random_()) + 1) / 4294967297.0;
    const double v = static_cast<double>(random_()) / 4294967296.0;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.141592653589793 * v);
  }

 private:
  std::mt19937 random_;
};

// Without a threshold the noise sets one: a noisy profile gives the stripes it has and no noise
// peaks, and a quantised one no flicker.
TEST(Stripes, TheNoiseSetsTheThreshold) {
  struct TNoiseCase {
    const char* Name;
    double Noise;      // standard deviation of the noise
    double Amplitude;  // of a Gaussian stripe of sigma 3 at sample 300.4; 0 for none
    bool Round;        // to whole numbers, as 8-bit samples are
    std::vector<K> Kinds;
  };
  const TNoiseCase cases[] = {
      {"pure noise", 5, 0, false, {}},
      {"a stripe at signal-to-noise 20", 5, 100, false, {K::Rise, K::Max, K::Fall}},
      {"a dark stripe at signal-to-noise 20", 5, -100, false, {K::Fall, K::Min, K::Rise}},
      {"a stripe at signal-to-noise 10", 5, 50, false, {K::Rise, K::Max, K::Fall}},
      {"flicker of a level in 8-bit samples", 0.4, 0, true, {}},
      {"a stripe on flicker", 0.4, 20, true, {K::Rise, K::Max, K::Fall}},
  };
  for (const TNoiseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Seeded afresh for every case, so adding or reordering cases does not change the noise the
    // others see.
    TNoise noise(7);
    std::vector<double> values(600);
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double z = (static_cast<double>(i) - 300.4) / 3;
      values[i] = 100 + c.Amplitude * std::exp(-0.5 * z * z) + c.Noise * noise();
      // With noise of 0.4 around the whole number 100, about one sample in five lands on a
      // neighbouring level: this is the flicker.
      if (c.Round) values[i] = std::round(values[i]);
    }
    const TStripes found = FindStripes(values);
    EXPECT_GT(found.Prominence, 0);
    std::vector<K> kinds;
    for (const TStripe& s : found.Features) kinds.push_back(s.Kind);
    // The whole list is compared in order, so one extra noise peak or edge fails the case.
    EXPECT_EQ(kinds, c.Kinds);
    for (const TStripe& s : found.Features) {
      // Only extrema lie at the stripe's centre; its edges are half way down the flanks, about 3.5
      // samples away.
      if (s.Kind == K::Max || s.Kind == K::Min) {
        EXPECT_NEAR(s.Position, 300.4, 0.5);
      }
    }
  }
}

TEST(Stripes, NoiseThresholdFollowsItsRule) {
  // The rule is 2 * sqrt(2 ln n) times the noise, here with n = 9. Neighbours differ by 1; 1.4826
  // turns a median absolute deviation into a standard deviation for normal noise, and the root of
  // two allows for a difference holding the noise of two samples. The result, about 4.4, is well
  // above the alternation itself.
  const double alternating = 2 * std::sqrt(2 * std::log(9.0)) * 1.4826 / std::sqrt(2.0);
  // For nine whole numbers, half a level of noise gives about 2.10. A bar of 255 has a hundredth
  // of 2.55, which is larger and wins; a bar of 25 has only 0.25, so the 2.10 stands. The step of
  // 10.5 is not made of whole numbers, so no half level applies and 0.105 remains.
  const struct {
    const char* Name;
    std::vector<double> Values;
    double Threshold;
  } cases[] = {
      {"too short", {0, 5}, 0},
      {"constant", {4.5, 4.5, 4.5, 4.5}, 0},
      {"a noiseless step: a hundredth of its height", {0, 0, 0, 0, 10.5, 10.5, 10.5, 10.5}, 0.105},
      {"alternating by one", {0, 1, 0, 1, 0, 1, 0, 1, 0}, alternating},
      {"whole numbers, mostly alike: half a level of noise",
       {5, 5, 6, 6, 6, 5, 5, 5, 5, 6, 5, 5, 5, 5},
       2 * std::sqrt(2 * std::log(14.0)) * 0.5},
      {"whole numbers, a noiseless bar: a hundredth of its height is more than half a level",
       {0, 0, 0, 255, 255, 255, 0, 0, 0},
       2.55},
      {"whole numbers, a low noiseless bar: half a level of noise",
       {0, 0, 0, 25, 25, 25, 0, 0, 0},
       2 * std::sqrt(2 * std::log(9.0)) * 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_NEAR(StripeNoiseThreshold(c.Values), c.Threshold, 1e-12);
    // FindStripes without a threshold must report the very one the separate function computes.
    EXPECT_NEAR(FindStripes(c.Values).Prominence, c.Threshold, 1e-12);
  }
}

TEST(Stripes, RejectsValuesAndThresholdsThatAreNotNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> good{0, 1, 5, 1, 0};
  // The single infinity is too short to hold a feature or give a noise threshold, yet it must
  // still be refused: the values are checked even where the length alone would settle the answer.
  for (const std::vector<double>& bad :
       {std::vector<double>{0, nan, 5, 1, 0}, std::vector<double>{0, 1, inf, 1, 0},
        std::vector<double>{-inf}}) {
    EXPECT_THROW(FindStripes(bad, 1.0), EInvalidOp);
    EXPECT_THROW(FindStripes(bad), EInvalidOp);
    EXPECT_THROW(StripeNoiseThreshold(bad), EInvalidOp);
  }
  // A bad threshold raises a different error from bad samples. Zero is not among these, since the
  // small profiles above use it.
  for (const double p : {-1.0, nan, inf}) EXPECT_THROW(FindStripes(good, p), EArgumentError);
}

}  // namespace
}  // namespace rp::test
