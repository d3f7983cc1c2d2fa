// The fit leaves the caller's floating-point state as it found it: the x87 control word and
// status word (flags the caller had set stay set, flags the fit raises do not leak), and the SSE
// register MXCSR, whose denormal fault a subnormal determinant must not trip even when unmasked.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "FloatingPointState.h"
#include "graphics/Exceptions.h"
#include "profile/QuadraticFit.h"

namespace rp::test {
namespace {

struct Points {
  std::string name;
  std::vector<double> X, Y;
};

// Fits that end normally and by each fault, raising on the way the x87 flags the caller's must
// not be confused with: precision, underflow, denormal, overflow, invalid.
const std::vector<Points>& Fits() {
  static const std::vector<Points> fits = {
      {"an exact fit", {0, 1, 2, 3, 4, 5.5}, {2, 5.5, 10, 15.5, 22, 33.625}},
      {"decimal fractions", {0.1, 0.2, 0.3, 0.4}, {1, 3, 2, 5}},
      // x scaled by 1e-52 scales the determinant by 1e-312: about 3.6e-311, subnormal.
      {"a subnormal determinant", {1e-52, 2e-52, 4e-52}, {1, 2, 3}},
      {"a subnormal determinant, then A2 overflows", {1e-52, 2e-52, 4e-52}, {1e300, 2e300, 3e300}},
      {"a subnormal input", {0, 1, 2, 4.9e-324}, {0, 1, 4, 1}},
      {"a sum overflows", {1e200, 1}, {1, 1}},
      {"zero times infinity", {std::numeric_limits<double>::infinity(), 1, 2}, {0, 1, 2}},
      {"a singular system", {2, 2, 2}, {1, 2, 3}},
  };
  return fits;
}

struct Result {
  std::uint64_t a[3];
  std::string error;
  bool operator==(const Result&) const = default;
};

Result RunFit(const Points& p) {
  double a[3] = {-777.0, -777.0, -777.0};
  Result r;
  try {
    QuadraticFit(p.X, p.Y, a[0], a[1], a[2]);
  } catch (const EMathError& e) {
    r.error = e.Message();
  }
  for (int k = 0; k < 3; ++k) r.a[k] = Bits(a[k]);
  return r;
}

// Whatever the caller's x87 state, the fit computes the same and hands that state back.
TEST(QuadraticFitCallerState, X87ControlAndStatusWordsComeBackAsTheCallerLeftThem) {
  struct CallerState {
    const char* name;
    std::uint16_t control, status;
  };
  // Flags may only be set where the control word masks them, or the caller would trap itself.
  const CallerState states[] = {
      {"all masked, no flags", 0x037F, 0},
      {"all masked, precision flag", 0x037F, kX87Precision},
      {"all masked, every flag and condition codes", 0x037F,
       kX87Invalid | kX87Denormal | 0x04 | kX87Overflow | kX87Underflow | kX87Precision | 0x4500},
      {"invalid, zero-divide and overflow unmasked, as the platform starts", 0x1332,
       kX87Denormal | kX87Underflow | kX87Precision},
      {"53-bit precision, rounding toward zero", 0x0E7F, kX87Precision | kX87Overflow},
  };
  const std::uint16_t savedControl = X87ControlWord(), savedStatus = X87StatusWord();
  for (const Points& p : Fits()) {
    const Result expected = RunFit(p);
    for (const CallerState& s : states) {
      SetX87State(s.control, s.status);
      const std::uint16_t control = X87ControlWord(), status = X87StatusWord();
      const Result result = RunFit(p);
      const std::uint16_t controlAfter = X87ControlWord(), statusAfter = X87StatusWord();
      SetX87State(savedControl, savedStatus);
      EXPECT_TRUE(result == expected) << s.name << "; " << p.name;
      EXPECT_EQ(status & ~kX87StackTop, s.status) << s.name << ": not set";
      EXPECT_EQ(controlAfter, control) << s.name << "; " << p.name;
      EXPECT_EQ(statusAfter, status) << s.name << "; " << p.name;
    }
  }
}

TEST(QuadraticFitCallerState, MxcsrIsUntouchedAndItsDenormalFaultNeverTrips) {
  const std::uint32_t saved = Mxcsr();
  const std::uint32_t flagsClear = saved & ~0x3Fu;
  // With the denormal fault unmasked, an SSE instruction that meets the subnormal determinant
  // stops the program here with SIGFPE.
  for (const std::uint32_t caller :
       {flagsClear | kMxcsrDenormalMask, flagsClear & ~kMxcsrDenormalMask}) {
    for (const Points& p : Fits()) {
      SetMxcsr(caller);
      (void)RunFit(p);
      const std::uint32_t after = Mxcsr();
      SetMxcsr(saved);
      EXPECT_EQ(after, caller) << p.name << std::hex << ", MXCSR " << caller;
    }
  }
}

}  // namespace
}  // namespace rp::test
