// Stripes: which maxima, minima and edges a profile has, with their measures; sub-pixel positions
// of noiseless shapes; the threshold the noise sets; bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Exceptions.h"
#include "profile/Stripes.h"

namespace rp::test {
namespace {

using K = TStripeKind;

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

struct TExpected {
  K Kind;
  std::size_t Index;
  double Position, Prominence, Width;
  bool FellBack;
};

struct TCase {
  std::string Name;
  std::vector<double> Values;
  std::optional<double> Prominence;
  std::vector<TExpected> Features;
};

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
    fellBack += s.FellBack;
  }
  EXPECT_EQ(found.FellBack, fellBack);
}

// Small profiles whose features are known: which extrema count and where a plateau is placed
// follow scipy.signal.find_peaks, peak_prominences and peak_widths(rel_height=0.5); an edge's
// index is the last sample before the half-way crossing, its width the 10-90 % distance.
TEST(Stripes, FindsTheFeaturesOfSmallProfiles) {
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
      {"a minimum on a high level",
       {5, 5, 5, 3, 1, 3, 5, 5, 5},
       1.0,
       {{K::Fall, 2, 3, 4, 1.6, false},
        {K::Min, 4, 4, 4, 2, false},
        {K::Rise, 4, 5, 4, 1.6, false}}},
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

}  // namespace
}  // namespace rp::test
