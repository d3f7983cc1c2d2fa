// The fit against a plain reference that reads the x87 flags after every store: over random
// and adversarial inputs (sums that overflow at each step, infinities, quiet and signalling
// NaNs, subnormals, determinants that are tiny, huge or not a number) both give the same outputs
// bit for bit, leave the same outputs behind after a fault, and raise the same error.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FloatingPointState.h"
#include "graphics/Exceptions.h"
#include "profile/QuadraticFit.h"

namespace rp::test {
namespace {

using Extended = long double;

enum class Fault { kNone, kInvalid, kOverflow };

// Where the reference found its fault: loading a point, one of the seven sums (1 to 7), the
// determinant, the determinant's comparison with zero, or one of the outputs.
enum Where { kLoad = 0, kDeterminant = 8, kDeterminantIsNaN, kA0, kA1, kA2, kNowhere };

struct Outcome {
  Fault fault = Fault::kNone;
  int where = kNowhere;
};

// Extended precision, round to nearest, every fault masked and every flag clear while the
// reference runs; the caller's control word afterwards.
class ReferenceEnvironment {
 public:
  ReferenceEnvironment() : saved_(X87ControlWord()) {
    const std::uint16_t cw = 0x037F;
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw) : "memory");
  }
  ~ReferenceEnvironment() { asm volatile("fnclex\n\tfldcw %0" : : "m"(saved_) : "memory"); }

 private:
  std::uint16_t saved_;
};

Fault PendingFault() {
  const std::uint16_t sw = X87StatusWord();  // ordered after every store before it
  if (sw & kX87Invalid) return Fault::kInvalid;
  if (sw & kX87Overflow) return Fault::kOverflow;
  return Fault::kNone;
}

// A volatile store: the value is rounded to double in memory, whatever the build.
double Stored(Extended v) {
  volatile double d = static_cast<double>(v);
  return d;
}

// The fit written the plain way: every store checked at once.
Outcome ReferenceFit(const std::vector<double>& X, const std::vector<double>& Y, double& A0,
                     double& A1, double& A2) {
  ReferenceEnvironment environment;
  Outcome out;
  auto fault = [&](int where) {
    out.fault = PendingFault();
    out.where = where;
    return out.fault != Fault::kNone;
  };
  double sy = 0, sxy = 0, sx2y = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0;
  for (std::size_t i = 0; i < X.size(); ++i) {
    volatile Extended vx = X[i], vy = Y[i];  // loading a signalling NaN is invalid
    if (fault(kLoad)) return out;
    const Extended x = vx, y = vy;
    sy = Stored(sy + y);
    if (fault(1)) return out;
    sxy = Stored(y * x + sxy);
    if (fault(2)) return out;
    sx2y = Stored(y * x * x + sx2y);
    if (fault(3)) return out;
    sx = Stored(sx + x);
    if (fault(4)) return out;
    sx2 = Stored(x * x + sx2);
    if (fault(5)) return out;
    sx3 = Stored(x * x * x + sx3);
    if (fault(6)) return out;
    sx4 = Stored(x * x * x * x + sx4);
    if (fault(7)) return out;
  }
  const Extended n = static_cast<Extended>(X.size());
  const Extended Sy = sy, Sxy = sxy, Sx2y = sx2y, Sx = sx, Sx2 = sx2, Sx3 = sx3, Sx4 = sx4;
  const double D = Stored(n * Sx2 * Sx4 + Sx * Sx3 * Sx2 + Sx2 * Sx * Sx3 - Sx2 * Sx2 * Sx2 -
                          Sx3 * Sx3 * n - Sx4 * Sx * Sx);
  if (fault(kDeterminant)) return out;
  const std::uint64_t magnitude = Bits(D) & ~(std::uint64_t{1} << 63);
  if (magnitude > 0x7FF0000000000000u) return {Fault::kInvalid, kDeterminantIsNaN};
  if (magnitude == 0) {
    A0 = A1 = A2 = 0.0;
    return {};
  }
  const Extended d = D;
  const double a0 = Stored((Sy * Sx2 * Sx4 + Sx * Sx3 * Sx2y + Sx2 * Sxy * Sx3 - Sx2y * Sx2 * Sx2 -
                            Sx3 * Sx3 * Sy - Sx4 * Sxy * Sx) /
                           d);
  if (fault(kA0)) return out;
  A0 = a0;
  const double a1 = Stored((n * Sxy * Sx4 + Sy * Sx3 * Sx2 + Sx2 * Sx * Sx2y - Sx2 * Sxy * Sx2 -
                            Sx2y * Sx3 * n - Sx4 * Sx * Sy) /
                           d);
  if (fault(kA1)) return out;
  A1 = a1;
  const double a2 = Stored((n * Sx2 * Sx2y + Sx * Sxy * Sx2 + Sy * Sx * Sx3 - Sx2 * Sx2 * Sy -
                            Sx3 * Sxy * n - Sx2y * Sx * Sx) /
                           d);
  if (fault(kA2)) return out;
  A2 = a2;
  return {};
}

Fault FitUnderTest(const std::vector<double>& X, const std::vector<double>& Y, double& A0,
                   double& A1, double& A2) {
  try {
    QuadraticFit(X, Y, A0, A1, A2);
  } catch (const EInvalidOp&) {
    return Fault::kInvalid;
  } catch (const EOverflow&) {
    return Fault::kOverflow;
  }
  return Fault::kNone;
}

// Values as bits, so that a signalling NaN reaches the arrays without passing through an x87
// register (which would quieten it).
class Inputs {
 public:
  explicit Inputs(std::uint64_t seed) : random_(seed) {}

  // A case: n points whose x and y have magnitudes near a scale of their own, so that powers
  // and sums overflow at every step somewhere, with now and then a special value among them.
  void Next(std::vector<double>& X, std::vector<double>& Y) {
    const std::size_t n = Below(8) == 0 ? Below(300) : Below(12);
    const int xScale = Scale(), yScale = Scale();
    const unsigned specials = static_cast<unsigned>(Below(4));  // how often: never to often
    X.resize(n);
    Y.resize(n + Below(3));  // Y may be longer than X
    for (double& x : X) Put(x, Value(xScale, specials));
    for (double& y : Y) Put(y, Value(yScale, specials));
  }

 private:
  std::uint64_t Below(std::uint64_t n) { return random_() % n; }

  // A binary exponent: anywhere in the range, or near a threshold where a power overflows or
  // a determinant turns subnormal.
  int Scale() {
    static const int kThresholds[] = {0,    1,    10,   30,   60,    -60,  128, 256,
                                      300,  340,  341,  342,  510,   511,  512, 1000,
                                      1023, -170, -180, -500, -1022, -1074};
    if (Below(3) == 0) return static_cast<int>(Below(2098)) - 1074;
    return kThresholds[Below(std::size(kThresholds))] + static_cast<int>(Below(5)) - 2;
  }

  std::uint64_t Value(int scale, unsigned specials) {
    if (specials > 0 && Below(48 >> specials) == 0) return Special();
    const std::uint64_t sign = Below(2) << 63;
    if (Below(6) == 0) {  // a small whole number: exact sums and singular systems
      const double v = static_cast<double>(static_cast<int>(Below(9)) - 4);
      std::uint64_t b;
      std::memcpy(&b, &v, sizeof b);
      return b;
    }
    int e = scale + static_cast<int>(Below(7)) - 3;
    const std::uint64_t mantissa = random_() & 0xFFFFFFFFFFFFFu;
    if (e > 1023) e = 1023;
    if (e < -1022) return sign | (mantissa >> std::min(52, -1022 - e));  // subnormal
    return sign | (static_cast<std::uint64_t>(e + 1023) << 52) | mantissa;
  }

  std::uint64_t Special() {
    const std::uint64_t sign = Below(2) << 63, payload = (random_() & 0x7FFFFFFFFFFFFu) | 1;
    switch (Below(7)) {
      case 0:
        return sign;  // zero
      case 1:
        return sign | 0x7FF0000000000000u;  // infinity
      case 2:
        return sign | 0x7FF8000000000000u | (payload >> 1);  // quiet NaN
      case 3:
        return sign | 0x7FF0000000000000u | payload;  // signalling NaN
      case 4:
        return sign | (payload >> Below(52));  // subnormal
      case 5:
        return sign | 0x7FEFFFFFFFFFFFFFu;  // the largest double
      default:
        return sign | 0x0010000000000000u;  // the smallest normal
    }
  }

  static void Put(double& to, std::uint64_t bits) { std::memcpy(&to, &bits, sizeof to); }

  std::mt19937_64 random_;
};

std::string Describe(const std::vector<double>& X, const std::vector<double>& Y) {
  std::ostringstream s;
  s << std::hex << "n=" << std::dec << X.size() << std::hex;
  for (std::size_t i = 0; i < X.size(); ++i) s << " (" << Bits(X[i]) << "," << Bits(Y[i]) << ")";
  return s.str();
}

const char* Name(Fault f) {
  return f == Fault::kNone ? "none" : f == Fault::kInvalid ? "invalid" : "overflow";
}

TEST(QuadraticFitAgainstReference, SameOutputsPartialOutputsAndErrors) {
  constexpr double kUntouched = -777.0;
  Inputs inputs(20261215);
  std::vector<double> X, Y;
  std::set<std::pair<int, Fault>> seen;  // where the reference's faults arose
  int mismatches = 0;
  for (int c = 0; c < 200000 && mismatches < 10; ++c) {
    inputs.Next(X, Y);
    double want[3] = {kUntouched, kUntouched, kUntouched};
    double got[3] = {kUntouched, kUntouched, kUntouched};
    const Outcome expected = ReferenceFit(X, Y, want[0], want[1], want[2]);
    const Fault fault = FitUnderTest(X, Y, got[0], got[1], got[2]);
    seen.insert({expected.where, expected.fault});
    bool same = fault == expected.fault;
    for (int k = 0; k < 3; ++k) same = same && Bits(got[k]) == Bits(want[k]);
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "case " << c << ": " << Describe(X, Y)
                    << "\n  reference: " << Name(expected.fault) << " at " << expected.where
                    << std::hexfloat << ", " << want[0] << " " << want[1] << " " << want[2]
                    << "\n  fit: " << Name(fault) << ", " << got[0] << " " << got[1] << " "
                    << got[2];
    }
  }
  // The inputs reach every fault that can arise, so a change to them that stops doing so
  // shows. Some cannot arise: no sum of x overflows first (x*x overflows at step 5 of the same
  // point before); x*x and x^4 are never negative, and x^3 meets an infinity of the other sign
  // only where the sum of x already has (step 4); an infinite y makes A0 invalid before A1 and
  // A2 are formed.
  const std::pair<int, Fault> reachable[] = {{kLoad, Fault::kInvalid},
                                             {1, Fault::kOverflow},
                                             {1, Fault::kInvalid},
                                             {2, Fault::kOverflow},
                                             {2, Fault::kInvalid},
                                             {3, Fault::kOverflow},
                                             {3, Fault::kInvalid},
                                             {4, Fault::kInvalid},
                                             {5, Fault::kOverflow},
                                             {6, Fault::kOverflow},
                                             {7, Fault::kOverflow},
                                             {kDeterminant, Fault::kOverflow},
                                             {kDeterminant, Fault::kInvalid},
                                             {kDeterminantIsNaN, Fault::kInvalid},
                                             {kA0, Fault::kOverflow},
                                             {kA0, Fault::kInvalid},
                                             {kA1, Fault::kOverflow},
                                             {kA2, Fault::kOverflow},
                                             {kNowhere, Fault::kNone}};
  for (const auto& r : reachable)
    EXPECT_TRUE(seen.count(r)) << "no case faults at " << r.first << " with " << Name(r.second);
}

}  // namespace
}  // namespace rp::test
