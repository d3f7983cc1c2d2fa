#include "QuadraticFit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "graphics/Exceptions.h"

namespace rp {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the fit needs the x87 extended type with a 64-bit significand");

namespace {

// x87 status word: the fault flags the fit reports, and the register stack's top.
constexpr std::uint16_t kInvalidFlag = 0x01, kOverflowFlag = 0x08, kStackTop = 0x3800;

// The fit's own x87 state, and the caller's given back exactly. For the fit's lifetime the x87
// unit computes with a 64-bit significand, rounds to nearest and masks every fault: faults are
// read from the status flags and reported as exceptions where the fit finds them. Afterwards
// the caller's control word and status word are restored as they were, flags and condition
// codes included: flags the caller had set stay set, and the fit's own (precision, underflow,
// denormal, and the invalid or overflow flag it reports as an exception) are not left behind.
// The x87 unit is driven directly rather than through <cfenv>, which also touches MXCSR and, on
// Windows, once left a fault unmasked that later stopped unrelated code.
class X87State {
 public:
  X87State() {
    asm volatile("fnstcw %0\n\tfnstsw %1" : "=m"(control_), "=m"(status_));
    const std::uint16_t cw = static_cast<std::uint16_t>((control_ & ~0x0F00u) | 0x0300u | 0x003Fu);
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw) : "memory");
  }
  ~X87State() {
    // The status word can only be written with the whole environment; the tag word and the
    // stack top in it stay as they are now.
    std::uint32_t environment[7];  // control, status, tag, then the last instruction's pointers
    asm volatile("fnstenv %0" : "=m"(environment) : : "memory");
    environment[0] = (environment[0] & 0xFFFF0000u) | control_;
    environment[1] = (environment[1] & (0xFFFF0000u | kStackTop)) | (status_ & ~kStackTop);
    asm volatile("fldenv %0" : : "m"(environment) : "memory");
  }
  X87State(const X87State&) = delete;
  X87State& operator=(const X87State&) = delete;

 private:
  std::uint16_t control_, status_;
};

// The status word once every store before it is done: the memory clobber keeps the stores (and
// the arithmetic feeding them) before it, and the loads of later points after it.
std::uint16_t StatusAfterStores() {
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=a"(status) : : "memory");
  return status;
}

void RaiseFault(std::uint16_t status) {
  if (status & kInvalidFlag) throw EInvalidOp();
  if (status & kOverflowFlag) throw EOverflow();
}

// Rounds an extended value to double by storing it from the x87 unit: the store is where a
// rounding fault (overflow) arises, the value cannot stay unrounded in a register of a 32-bit
// build, and it never passes through an SSE register.
inline void StoreDouble(double& to, Extended v) {
  asm("fstpl %0" : "=m"(to) : "t"(v) : "st");
}

// Stores an extended value as a double and reports a fault of its computation or rounding.
double Store(Extended v) {
  double d;
  StoreDouble(d, v);
  std::uint16_t status;
  asm volatile("fnstsw %0" : "=a"(status), "+m"(d));  // reads d, so it comes after the store
  RaiseFault(status);
  return d;
}

std::uint64_t Bits(const double& v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Loading a signalling NaN into the x87 unit is an invalid operation.
bool IsSignallingNaN(const double& v) {
  const std::uint64_t b = Bits(v);
  return (b & 0x7FF0000000000000u) == 0x7FF0000000000000u && (b & 0x000FFFFFFFFFFFFFu) != 0 &&
         (b & 0x0008000000000000u) == 0;
}

struct PowerSums {
  double sy = 0, sxy = 0, sx2y = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0;
};

// One point's seven updates, in their order, each rounded to double where it is stored, with
// `check` called after each store.
template <typename Check>
inline void AddPoint(PowerSums& s, Extended x, Extended y, Check check) {
  StoreDouble(s.sy, s.sy + y);
  check();
  StoreDouble(s.sxy, y * x + s.sxy);
  check();
  StoreDouble(s.sx2y, y * x * x + s.sx2y);
  check();
  StoreDouble(s.sx, s.sx + x);
  check();
  StoreDouble(s.sx2, x * x + s.sx2);
  check();
  StoreDouble(s.sx3, x * x * x + s.sx3);
  check();
  StoreDouble(s.sx4, x * x * x * x + s.sx4);
  check();
}

// Points whose updates raised a fault, done again one store at a time from the sums before
// them, so that the fault reported is the first one: within a point, a signalling NaN when the
// point is loaded, then the stores in order. Each check's conditional throw keeps the
// arithmetic of later stores after it (floating-point operations that may trap are not
// speculated).
[[gnu::noinline, gnu::cold]] void ReplayPoints(PowerSums& sums, std::span<const double> X,
                                               std::span<const double> Y) {
  asm volatile("fnclex" : : : "memory");
  for (std::size_t i = 0; i < X.size(); ++i) {
    if (IsSignallingNaN(X[i]) || IsSignallingNaN(Y[i])) throw EInvalidOp();
    AddPoint(sums, X[i], Y[i], [] { RaiseFault(StatusAfterStores()); });
  }
}

// Adds the points to the sums. Reading the status word waits for every x87 operation in flight,
// so it is read once per block of points rather than after every store: the flags are sticky,
// so a block that raised none stored nothing faulty, and a block that raised one is replayed
// from the sums before it to find the store that did.
void SumPoints(PowerSums& sums, std::span<const double> X, std::span<const double> Y) {
  constexpr std::size_t kBlock = 128;
  for (std::size_t first = 0; first < X.size(); first += kBlock) {
    const std::size_t count = std::min(kBlock, X.size() - first);
    const PowerSums before = sums;
    for (std::size_t i = first; i < first + count; ++i) AddPoint(sums, X[i], Y[i], [] {});
    if (StatusAfterStores() & (kInvalidFlag | kOverflowFlag)) {
      sums = before;
      // Throws; should the replay find no fault, the sums it formed are the block's.
      ReplayPoints(sums, X.subspan(first, count), Y.subspan(first, count));
      asm volatile("fnclex" : : : "memory");
    }
  }
}

// The coefficients from the sums of `count` points. Runs inside an X87State.
void Solve(const PowerSums& s, std::uint64_t count, double& A0, double& A1, double& A2) {
  const Extended n = static_cast<Extended>(count);
  const Extended Sy = s.sy, Sxy = s.sxy, Sx2y = s.sx2y, Sx = s.sx, Sx2 = s.sx2, Sx3 = s.sx3,
                 Sx4 = s.sx4;

  const double D = Store(n * Sx2 * Sx4 + Sx * Sx3 * Sx2 + Sx2 * Sx * Sx3 - Sx2 * Sx2 * Sx2 -
                         Sx3 * Sx3 * n - Sx4 * Sx * Sx);
  // The comparison with zero is an ordered one: a determinant that is not a number faults. It
  // is made on the bits: an SSE comparison would raise the denormal flag in the caller's MXCSR
  // for a subnormal determinant, and trap where that fault is unmasked.
  const std::uint64_t magnitude = Bits(D) & ~(std::uint64_t{1} << 63);
  if (magnitude > 0x7FF0000000000000u) throw EInvalidOp();
  if (magnitude == 0) {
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

}  // namespace

void QuadraticFit(std::span<const double> X, std::span<const double> Y, double& A0, double& A1,
                  double& A2) {
  if (Y.size() < X.size())
    throw EArgumentError("Test: Y holds " + std::to_string(Y.size()) + " values, X holds " +
                         std::to_string(X.size()) + "; Y needs at least as many as X");
  X87State state;
  PowerSums s;
  SumPoints(s, X, Y.first(X.size()));
  Solve(s, X.size(), A0, A1, A2);
}

void TQuadraticSums::Add(std::span<const double> X, std::span<const double> Y) {
  if (Y.size() != X.size())
    throw EArgumentError("TQuadraticSums: " + std::to_string(X.size()) + " values of X, " +
                         std::to_string(Y.size()) + " of Y");
  X87State state;
  // The sums stay doubles between blocks, as they are between points: each store rounds them.
  PowerSums s{sy_, sxy_, sx2y_, sx_, sx2_, sx3_, sx4_};
  SumPoints(s, X, Y);
  sy_ = s.sy;
  sxy_ = s.sxy;
  sx2y_ = s.sx2y;
  sx_ = s.sx;
  sx2_ = s.sx2;
  sx3_ = s.sx3;
  sx4_ = s.sx4;
  count_ += X.size();
}

void TQuadraticSums::Fit(double& A0, double& A1, double& A2) const {
  X87State state;
  Solve({sy_, sxy_, sx2y_, sx_, sx2_, sx3_, sx4_}, count_, A0, A1, A2);
}

}  // namespace rp
