/*
 * Throws the thread's last error code, read before building the message could overwrite it.
 */
#include "Win32.h"

#include <string>

#include "graphics/Exceptions.h"

namespace rp {

void RaiseWin32Error(const char* call) {
  const DWORD code = GetLastError();
  throw Exception(std::string(call) + " failed (system error " + std::to_string(code) + ")");
}

}  // namespace rp
