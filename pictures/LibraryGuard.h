// How the readers call C libraries that report errors by a jump (libpng's longjmp, libjpeg's
// error_exit): the library's error handler records why and jumps back to the frame that called
// in (Guarded); the exception is thrown only after the jump, so that no C++ frame with anything
// to destroy lies between.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <string>

#include "PictureReader.h"

namespace rp {

struct TLibraryGuard {
  std::jmp_buf jump;
  char message[320] = "";
  bool cutShort = false;     // the file ended where the library wanted more
  bool interrupted = false;  // the run is ending: the library was left for it

  // Records `why` and jumps back to Guarded. Called from the library's handlers only.
  [[noreturn]] void Stop(const char* why);
};

// Runs `step`, which calls the library; false when the library stopped with an error.
template <class Step>
bool Guarded(TLibraryGuard& guard, Step&& step) {
  if (setjmp(guard.jump) != 0) return false;
  step();
  return true;
}

// Throws what made a guarded call fail: the run's end (RaiseIfInterrupted), EPictureCutShort
// with `cutShortMessage` when the file ended, else EPictureError with the library's message
// after the format's name ("PNG: ...").
[[noreturn]] void ThrowLibraryFailure(const TLibraryGuard& guard, const char* format,
                                      const std::string& cutShortMessage);

// Drops `decoder`, whose guarded call failed while it read row `row`, and throws why: a reader
// starts a new decode after a failure.
template <class Decoder>
[[noreturn]] void DropAndThrow(std::unique_ptr<Decoder>& decoder, const char* format,
                               std::int64_t row) {
  const TLibraryGuard guard = decoder->guard;
  decoder.reset();
  ThrowLibraryFailure(guard, format, EndsBeforeRow(format, row));
}

}  // namespace rp
