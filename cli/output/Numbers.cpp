/*
 * Formats one double in a 64-byte buffer, cutting text beyond 63 characters.
 */
#include "Numbers.h"

#include <cstdio>

namespace rp {

std::string Printed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace rp
