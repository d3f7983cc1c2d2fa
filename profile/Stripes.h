// The stripes of a profile: its maxima, minima and the edges between them, each at a sub-pixel
// position with its intensity, prominence and width. Values in, features out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace rp {

enum class TStripeKind { Max, Min, Rise, Fall };

// One feature of a profile.
//
// Maxima are the local maxima of the values whose prominence is at least the threshold P, a
// plateau counted once at its middle sample (the left one of the two middle samples when it has
// an even length). A maximum's prominence is its height above the higher of its two bases, each
// base being the lowest sample between the maximum and the nearest higher sample on that side (or
// the end of the profile). Its width is the distance in samples, linearly interpolated, between
// the two places where the profile falls to half the prominence below the maximum, looked for
// between the bases. Minima are the maxima of the negated values, measured the same way.
//
// Edges: the first sample, the maxima and minima in order, and the last sample make a chain;
// between two neighbours of the chain whose levels differ by at least P (and by more than zero)
// lies a rise or a fall. Its index is the last sample before the profile first crosses the
// half-way level going from one neighbour to the other, its prominence the difference of the two
// levels, its width the distance in samples between the 10 % and 90 % crossings on either side
// of that crossing, linearly interpolated.
struct TStripe {
  TStripeKind Kind;
  std::size_t Index;
  // The sub-pixel position, in samples (0 is the first sample's centre), from a least-squares fit
  // of the feature's shape: a Gaussian on a constant level for a maximum or minimum, a Gaussian-
  // blurred step for an edge. Intensity is the fitted model's value there: the top (or bottom) of
  // the Gaussian, or the edge's half-way level.
  double Position;
  double Intensity;
  double Prominence;
  double Width;
  // The shape fit was not used: it had fewer than five points, did not converge, or landed
  // outside its feature. Position and intensity then come from the simple estimate: for a
  // maximum or minimum the vertex of a least-squares parabola over the points at and just beyond
  // half prominence (or the sample itself, if that vertex is not inside the feature), for an edge
  // the linearly interpolated half-way crossing.
  bool FellBack;

  bool operator==(const TStripe&) const = default;
};

struct TStripes {
  // In order of position.
  std::vector<TStripe> Features;
  // The threshold P that was used: the one given, or the one the profile's noise set.
  double Prominence = 0;
  // How many features fell back from the shape fit.
  std::size_t FellBack = 0;
};

// The threshold a profile's own noise sets when none is given:
//
//   P = max(2 * sqrt(2 ln n) * sigma, (max - min) / 100),
//   sigma = 1.4826 * MAD(x[i+1] - x[i]) / sqrt(2),
//
// where n is the number of samples and MAD the median absolute deviation from the median.
// sigma estimates the standard deviation of white noise on the samples from the differences of
// neighbours, which a stripe wider than a few samples changes in few places, so the median
// ignores them. The range of n independent normal samples is about 2 sqrt(2 ln n) sigma, so a
// profile of pure noise has (almost always) no peak of that prominence. When more than half the
// differences are alike the MAD is 0: there is no noise, or the samples are quantised and their
// noise is under a step. Whole numbers (8- and 16-bit samples) are taken for the latter and get
// sigma = 1/2, so that a flicker of a level or two is no stripe; the differences alone cannot
// tell flicker from a picture's few sharp edges. Other noiseless profiles get sigma = 0, and the
// second term keeps their roundings out. Noise that is correlated between neighbours (a blurred
// picture) is underestimated; give the threshold yourself there. Fewer than three samples give 0.
double StripeNoiseThreshold(std::span<const double> values);

// The features of a profile, with the threshold P given or, without it, the one
// StripeNoiseThreshold gives. Profiles of fewer than three samples have no features, nor do
// constant ones. Raises EInvalidOp when a value is not finite and EArgumentError when P is
// negative or not finite.
TStripes FindStripes(std::span<const double> values, std::optional<double> prominence = {});

}  // namespace rp
