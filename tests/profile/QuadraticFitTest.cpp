// The parabola fit: exact results in extended precision (bit for bit, including a case that
// double arithmetic gets wrong), the zero-determinant rule, faults and what they leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "graphics/Exceptions.h"
#include "profile/QuadraticFit.h"

namespace rp::test {
namespace {

constexpr double kUntouched = -777.0;

struct FitCase {
  std::string name;
  std::vector<double> X, Y;
  double A0, A1, A2;
};

TEST(QuadraticFit, GivesTheExtendedPrecisionResultBitForBit) {
  // Expected values come from an exact rational model of the same evaluation order with
  // rounding to 64-bit and 53-bit significands. Where a double-only evaluation differs, its
  // result is given in the comment.
  const FitCase cases[] = {
      {"points of 2 + 3x + 0.5x^2",
       {0, 1, 2, 3, 4, 5.5},
       {2, 5.5, 10, 15.5, 22, 33.625},
       2,
       3,
       0.5},
      {"Y longer than X",
       {0, 1, 2, 3, 4, 5.5},
       {2, 5.5, 10, 15.5, 22, 33.625, 1e300, -5},
       2,
       3,
       0.5},
      {"empty", {}, {}, 0, 0, 0},
      {"one point", {3}, {4}, 0, 0, 0},
      {"two points", {1, 2}, {5, 7}, 0, 0, 0},
      {"all x equal", {2, 2, 2, 2}, {1, 2, 3, 4}, 0, 0, 0},
      // In doubles: 0x1.3fffffffffdb6p+0, -0x1.7fffffffff244p+0, 0x1.8fffffffffc60p+4.
      {"decimal fractions",
       {0.1, 0.2, 0.3, 0.4},
       {1, 3, 2, 5},
       0x1.3ffffffffff4cp+0,
       -0x1.7fffffffff947p+0,
       0x1.8ffffffffff2ep+4},
      // In doubles: -6120, 0x1.874aaaaaaaaabp+3, -0x1.9p-8: cancellation ruins the result.
      {"large x, heavy cancellation",
       {1000, 1001, 1002, 1003, 1004},
       {3, 1, 4, 1, 5},
       0x1.b029121212121p+18,
       -0x1.b9da5a5a5a5a6p+9,
       0x1.c3c3c3c3c3c3cp-2},
  };
  for (const FitCase& c : cases) {
    double a0 = kUntouched, a1 = kUntouched, a2 = kUntouched;
    QuadraticFit(c.X, c.Y, a0, a1, a2);
    EXPECT_EQ(a0, c.A0) << c.name << ": " << std::hexfloat << a0;
    EXPECT_EQ(a1, c.A1) << c.name << ": " << std::hexfloat << a1;
    EXPECT_EQ(a2, c.A2) << c.name << ": " << std::hexfloat << a2;
  }
}

std::uint16_t ControlWord() {
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetControlWord(std::uint16_t cw) {
  asm volatile("fldcw %0" : : "m"(cw));
}

TEST(QuadraticFit, RunsInExtendedPrecisionWhateverTheCallerSet) {
  const std::uint16_t saved = ControlWord();
  const std::uint16_t doublePrecision = static_cast<std::uint16_t>((saved & ~0x0300u) | 0x0200u);
  SetControlWord(doublePrecision);
  double a0, a1, a2;
  QuadraticFit(std::vector<double>{1000, 1001, 1002, 1003, 1004},
               std::vector<double>{3, 1, 4, 1, 5}, a0, a1, a2);
  const std::uint16_t after = ControlWord();
  SetControlWord(saved);
  EXPECT_EQ(a2, 0x1.c3c3c3c3c3c3cp-2);
  EXPECT_EQ(after, doublePrecision);
}

struct FaultCase {
  std::string name;
  std::vector<double> X, Y;
  std::string message;
  int storedBeforeFault;  // how many of A0, A1, A2 hold new values
};

TEST(QuadraticFit, FaultsStopTheFitAndKeepWhatWasStored) {
  const double inf = std::numeric_limits<double>::infinity();
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  const double snan = std::numeric_limits<double>::signaling_NaN();
  const std::string kInvalid = "Invalid floating point operation",
                    kOverflow = "Floating point overflow";
  const FaultCase cases[] = {
      {"a sum overflows", {1e200, 1}, {1, 1}, kOverflow, 0},
      {"zero times infinity", {inf, 1, 2}, {0, 1, 2}, kInvalid, 0},
      {"quiet NaN reaches the determinant", {qnan, 1, 2}, {1, 2, 3}, kInvalid, 0},
      {"signalling NaN", {1, 2, 3}, {1, snan, 3}, kInvalid, 0},
      // A steep line through tiny x: A0 is near zero, A1 is about 1e330.
      {"A1 overflows", {1e-50, 2e-50, 3e-50}, {1e280, 2e280, 3e280}, kOverflow, 1},
  };
  for (const FaultCase& c : cases) {
    double a[3] = {kUntouched, kUntouched, kUntouched};
    try {
      QuadraticFit(c.X, c.Y, a[0], a[1], a[2]);
      ADD_FAILURE() << c.name << ": no fault";
    } catch (const EMathError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
    for (int i = 0; i < 3; ++i) {
      if (i < c.storedBeforeFault)
        EXPECT_TRUE(std::isfinite(a[i]) && a[i] != kUntouched) << c.name << ": A" << i;
      else
        EXPECT_EQ(a[i], kUntouched) << c.name << ": A" << i;
    }
  }
}

TEST(QuadraticFit, UnderflowAndPrecisionLossPassSilently) {
  double a0, a1, a2;
  QuadraticFit(std::vector<double>{1e-200, 2e-200, 3e-200}, std::vector<double>{1, 2, 3}, a0, a1,
               a2);  // the fourth powers underflow to zero, so the system is singular
  EXPECT_EQ(a0, 0.0);
  EXPECT_EQ(a1, 0.0);
  EXPECT_EQ(a2, 0.0);
}

TEST(QuadraticFit, YShorterThanXIsRefusedBeforeAnyOutputChanges) {
  double a0 = kUntouched, a1 = kUntouched, a2 = kUntouched;
  try {
    QuadraticFit(std::vector<double>{1, 2, 3}, std::vector<double>{1, 2}, a0, a1, a2);
    FAIL() << "accepted";
  } catch (const EArgumentError& e) {
    EXPECT_EQ(e.Message(), "Test: Y holds 2 values, X holds 3; Y needs at least as many as X");
  }
  EXPECT_EQ(a0, kUntouched);
  EXPECT_EQ(a1, kUntouched);
  EXPECT_EQ(a2, kUntouched);
}

// Points added a block at a time, of any sizes, give the coefficients of the whole arrays to the
// bit, and the same first fault.
TEST(QuadraticSums, BlocksGiveTheWholeArraysFitBitForBit) {
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> wide(-1e6, 1e6), narrow(-3, 3);
  std::uniform_int_distribution<std::size_t> blockSize(0, 700);
  const auto bits = [](double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = round < 3 ? static_cast<std::size_t>(round) : 1 + random() % 5000;
    std::vector<double> X(n), Y(n);
    for (std::size_t i = 0; i < n; ++i) {
      X[i] = round % 2 ? wide(random) : static_cast<double>(i) + narrow(random);
      Y[i] = wide(random) * narrow(random);
    }
    double whole[3], blocks[3];
    QuadraticFit(X, Y, whole[0], whole[1], whole[2]);
    TQuadraticSums sums;
    for (std::size_t first = 0; first < n;) {
      const std::size_t count = std::min(blockSize(random), n - first);
      sums.Add(std::span(X).subspan(first, count), std::span(Y).subspan(first, count));
      first += count;
    }
    sums.Fit(blocks[0], blocks[1], blocks[2]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bits(blocks[i]), bits(whole[i])) << round << " A" << i;
  }
  // A fault in a later block: the points before it were summed, and it is the first one.
  std::vector<double> X(1000, 1.0), Y(1000, 2.0);
  X[700] = 1e200;
  X[900] = std::numeric_limits<double>::quiet_NaN();
  TQuadraticSums sums;
  sums.Add(std::span(X).first(500), std::span(Y).first(500));
  try {
    sums.Add(std::span(X).subspan(500), std::span(Y).subspan(500));
    ADD_FAILURE() << "no fault";
  } catch (const EMathError& e) {
    EXPECT_EQ(e.Message(), "Floating point overflow");
  }
}

}  // namespace
}  // namespace rp::test
