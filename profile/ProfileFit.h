// The parabola fitted to a profile over a range of columns, by the form's own fit.
#pragma once

#include <array>

#include "Surfaces.h"

namespace rp {

struct TParabola {
  double A0 = 0, A1 = 0, A2 = 0;
  int firstColumn = 0, lastColumn = 0;  // the columns that entered the fit, both included
  double At(double x) const { return A0 + A1 * x + A2 * x * x; }
  // Fewer than three points leave the system singular, and the coefficients are zeros that
  // describe no parabola.
  bool Singular() const { return static_cast<long long>(lastColumn) - firstColumn < 2; }
};

// Fits A0 + A1 x + A2 x^2 to (column, intensity) for the columns first to last, in increasing
// order, with QuadraticFit's semantics: zeros for a singular system, EInvalidOp or EOverflow for
// its floating-point faults.
TParabola FitProfile(const std::array<double, kProfileLength>& intensity, int first, int last);

}  // namespace rp
