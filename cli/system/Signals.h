// The signals that end a run early: an interrupt, a termination, a hang-up, and a reader of
// standard output that has gone (SIGPIPE). While a run has files under temporary names, the
// first three are held: the run stops at its next step, puts every file back as it was, and only
// then ends by the signal, however many more come meanwhile, so that whoever started it sees the
// status the signal gives. SIGPIPE becomes a write error that unwinds the run the same way,
// whether files are held or not.
#pragma once

#include <cstddef>

#include "graphics/Exceptions.h"

namespace rp {

// Installs the handlers; a signal that was ignored when the program started stays ignored.
// From here on a write to standard output without a reader fails with EPIPE, and the writer
// calls BrokenPipe; a write past the file-size limit (ulimit -f) fails with EFBIG rather than
// ending the process by SIGXFSZ, so that it is reported and the run's files put back.
void InstallSignalHandlers();

// While one lives, the signals are held: the first is noted, and those after it change nothing.
// The last to go ends the process by the first signal that arrived meanwhile. A held run waits
// nowhere that the first signal does not cut short (no handler restarts a call), so a second
// signal would only stop it halfway through putting its files in place or back.
class THoldSignals {
 public:
  THoldSignals();
  ~THoldSignals();
  THoldSignals(const THoldSignals&) = delete;
  THoldSignals& operator=(const THoldSignals&) = delete;
};

// A line of `width` characters is shown on standard error's terminal, at its last line; 0: none.
// A signal that ends the process takes it off first.
void SetShownLine(std::size_t width);

// A held signal has arrived: the run unwinds, putting its files back on the way.
class ESignalled : public Exception {
 public:
  ESignalled() : Exception("Interrupted") {}
};

// Whether a second signal came while they were held: one who waits for the run to finish the
// line it was writing insists that it end now.
bool SignalledAgain();

// Throws ESignalled when a held signal has arrived.
void ThrowIfSignalled();

// Standard output has no reader: throws ESignalled for SIGPIPE, so that the run unwinds (a
// progress line is taken off the terminal on the way) before it ends as SIGPIPE would have
// ended it. Returns only when SIGPIPE was ignored when the program started, for the caller to
// report a write error.
void BrokenPipe();

// Ends the process by the signal that an ESignalled stands for.
[[noreturn]] void EndBySignal();

}  // namespace rp
