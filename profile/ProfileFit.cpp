/*
 * Feeds a column range of a profile to QuadraticFit as points.
 */
#include "ProfileFit.h"

#include <vector>

#include "QuadraticFit.h"

namespace rp {

TParabola FitProfile(const std::array<double, kProfileLength>& intensity, int first, int last) {
  std::vector<double> x, y;
  for (int c = first; c <= last; ++c) {
    x.push_back(c);
    // Indexing is unchecked, so first and last must lie within the array.
    y.push_back(intensity[static_cast<std::size_t>(c)]);
  }
  TParabola p;
  p.firstColumn = first;
  p.lastColumn = last;
  QuadraticFit(x, y, p.A0, p.A1, p.A2);
  return p;
}

}  // namespace rp
