// Reading and setting the floating-point state the fit must leave as it found it: the x87
// control and status words and the SSE control and status register.
#pragma once

#include <cstdint>
#include <cstring>

namespace rp::test {

// x87 status word: exception flags, and the bits of the register stack's top.
constexpr std::uint16_t kX87Invalid = 0x01, kX87Denormal = 0x02, kX87Overflow = 0x08,
                        kX87Underflow = 0x10, kX87Precision = 0x20, kX87StackTop = 0x3800;
// MXCSR: the denormal flag and its mask.
constexpr std::uint32_t kMxcsrDenormalFlag = 0x0002, kMxcsrDenormalMask = 0x0100;

inline std::uint16_t X87ControlWord() {
  std::uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline std::uint16_t X87StatusWord() {
  std::uint16_t sw;
  asm volatile("fnstsw %0" : "=a"(sw) : : "memory");
  return sw;
}

// Sets the control word and the status word's flags and condition codes (the stack top stays).
// The flags set must be masked by the control word, or the next x87 instruction traps. Pending
// faults are cleared first, so that loading the new state does not trap on the old one.
inline void SetX87State(std::uint16_t control, std::uint16_t status) {
  std::uint32_t env[7];  // the 28-byte environment: control, status, tag, then pointers
  asm volatile("fnclex\n\tfnstenv %0" : "=m"(env) : : "memory");
  env[0] = (env[0] & 0xFFFF0000u) | control;
  env[1] = (env[1] & (0xFFFF0000u | kX87StackTop)) | (status & ~kX87StackTop);
  asm volatile("fldenv %0" : : "m"(env) : "memory");
}

inline std::uint32_t Mxcsr() {
  std::uint32_t v;
  asm volatile("stmxcsr %0" : "=m"(v) : : "memory");
  return v;
}

inline void SetMxcsr(std::uint32_t v) {
  asm volatile("ldmxcsr %0" : : "m"(v) : "memory");
}

// By reference: a 32-bit build may copy a double through an x87 register, which turns a
// signalling NaN into a quiet one.
inline std::uint64_t Bits(const double& v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace rp::test
