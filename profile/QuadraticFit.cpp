#include "QuadraticFit.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "graphics/Exceptions.h"

namespace rp {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the fit needs the x87 extended type with a 64-bit significand");

namespace {

// Sets the x87 control word for extended arithmetic (64-bit precision, round to nearest) for the
// lifetime of the object, and restores the caller's afterwards. Faults stay masked: they are read
// from the x87 status flags and reported as exceptions at the store that raised them. The x87
// unit is driven directly rather than through <cfenv>: on Windows, restoring the flags through
// the C runtime left a fault unmasked that later stopped unrelated code.
class ExtendedPrecision {
 public:
  ExtendedPrecision() {
    asm volatile("fnstcw %0" : "=m"(saved_));
    const std::uint16_t cw = static_cast<std::uint16_t>((saved_ & ~0x0F00u) | 0x0300u | 0x003Fu);
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
  }
  ~ExtendedPrecision() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_)); }
  ExtendedPrecision(const ExtendedPrecision&) = delete;
  ExtendedPrecision& operator=(const ExtendedPrecision&) = delete;

 private:
  std::uint16_t saved_;
};

constexpr std::uint16_t kInvalidFlag = 0x01, kOverflowFlag = 0x08;

void RaisePendingFault() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  if (status & kInvalidFlag) throw EInvalidOp();
  if (status & kOverflowFlag) throw EOverflow();
}

// Rounds an extended value to double as a store does, and reports a fault of the computation or
// of the rounding. The volatile store keeps a 32-bit build from holding the value in a register.
double Store(Extended v) {
  volatile double d = static_cast<double>(v);
  RaisePendingFault();
  return d;
}

}  // namespace

void QuadraticFit(std::span<const double> X, std::span<const double> Y, double& A0, double& A1,
                  double& A2) {
  if (Y.size() < X.size())
    throw EArgumentError("Test: Y holds " + std::to_string(Y.size()) + " values, X holds " +
                         std::to_string(X.size()) + "; Y needs at least as many as X");
  ExtendedPrecision precision;
  double sy = 0.0, sxy = 0.0, sx2y = 0.0, sx = 0.0, sx2 = 0.0, sx3 = 0.0, sx4 = 0.0;
  for (std::size_t i = 0; i < X.size(); ++i) {
    const Extended x = X[i], y = Y[i];
    RaisePendingFault();  // a signalling NaN faults when loaded
    sy = Store(sy + y);
    sxy = Store(y * x + sxy);
    sx2y = Store(y * x * x + sx2y);
    sx = Store(sx + x);
    sx2 = Store(x * x + sx2);
    sx3 = Store(x * x * x + sx3);
    sx4 = Store(x * x * x * x + sx4);
  }
  const Extended n = static_cast<Extended>(X.size());
  const Extended Sy = sy, Sxy = sxy, Sx2y = sx2y, Sx = sx, Sx2 = sx2, Sx3 = sx3, Sx4 = sx4;

  const double D = Store(n * Sx2 * Sx4 + Sx * Sx3 * Sx2 + Sx2 * Sx * Sx3 - Sx2 * Sx2 * Sx2 -
                         Sx3 * Sx3 * n - Sx4 * Sx * Sx);
  // The comparison with zero is an ordered one: a determinant that is not a number faults.
  if (std::isnan(D)) throw EInvalidOp();
  if (D == 0.0) {
    A0 = 0.0;
    A1 = 0.0;
    A2 = 0.0;
    return;
  }
  const Extended d = D;
  A0 = Store((Sy * Sx2 * Sx4 + Sx * Sx3 * Sx2y + Sx2 * Sxy * Sx3 - Sx2y * Sx2 * Sx2 -
              Sx3 * Sx3 * Sy - Sx4 * Sxy * Sx) /
             d);
  A1 = Store((n * Sxy * Sx4 + Sy * Sx3 * Sx2 + Sx2 * Sx * Sx2y - Sx2 * Sxy * Sx2 - Sx2y * Sx3 * n -
              Sx4 * Sx * Sy) /
             d);
  A2 = Store((n * Sx2 * Sx2y + Sx * Sxy * Sx2 + Sy * Sx * Sx3 - Sx2 * Sx2 * Sy - Sx3 * Sxy * n -
              Sx2y * Sx * Sx) /
             d);
}

}  // namespace rp
