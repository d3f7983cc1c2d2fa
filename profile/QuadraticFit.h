// Least-squares fit of y = A0 + A1 x + A2 x^2 by the normal equations and Cramer's rule, with
// every expression evaluated in x87 extended precision and rounded to double where stored.
#pragma once

#include <cstdint>
#include <span>

namespace rp {

// Fits the first X.size() points (X[i], Y[i]); further values of Y are ignored. When the
// determinant is exactly zero the outputs are all 0.0. Raises EInvalidOp or EOverflow for an
// invalid operation or an overflow (outputs already stored keep their new values), and
// EArgumentError, touching no output, when Y is shorter than X. Whatever the caller's x87 control
// word, the fit computes the same; the caller's x87 control and status words come back exactly
// as they were (flags it had set stay set, the fit's own are not left behind), and MXCSR is
// neither read nor changed.
void QuadraticFit(std::span<const double> X, std::span<const double> Y, double& A0, double& A1,
                  double& A2);

// The same fit over points that come a block at a time, so that they need not all be held: the
// sums are formed in the same order with the same roundings, and the coefficients are those
// QuadraticFit gives for all the points at once, to the bit. Faults are raised as QuadraticFit
// raises them: the first one, by the block that holds it.
class TQuadraticSums {
 public:
  // Adds the points (X[i], Y[i]); X and Y have the same size.
  void Add(std::span<const double> X, std::span<const double> Y);
  // The coefficients of the points added so far, as QuadraticFit gives them.
  void Fit(double& A0, double& A1, double& A2) const;

 private:
  double sy_ = 0, sxy_ = 0, sx2y_ = 0, sx_ = 0, sx2_ = 0, sx3_ = 0, sx4_ = 0;
  std::uint64_t count_ = 0;
};

}  // namespace rp
