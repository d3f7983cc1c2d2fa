/*
 * Carries a library's error text across the jump, then picks the exception to throw.
 */
#include "LibraryGuard.h"

#include <cstdio>

#include "PictureReader.h"
#include "graphics/Interrupt.h"

namespace rp {

void TLibraryGuard::Stop(const char* why) {
  // Copies at most 319 characters, since the jump may discard the frame holding `why`.
  std::snprintf(message, sizeof message, "%s", why);
  std::longjmp(jump, 1);
}

void ThrowLibraryFailure(const TLibraryGuard& guard, const char* format,
                         const std::string& cutShortMessage) {
  // Should this call return, a throw below still follows.
  if (guard.interrupted) RaiseIfInterrupted();
  if (guard.cutShort) throw EPictureCutShort(cutShortMessage);
  throw EPictureError(std::string(format) + ": " + guard.message);
}

}  // namespace rp
