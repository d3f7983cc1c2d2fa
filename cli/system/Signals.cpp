#include "Signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "graphics/Interrupt.h"

namespace rp {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t held = 0;       // THoldSignals alive
volatile std::sig_atomic_t pending = 0;    // the signal the run ends by once it has unwound
volatile std::sig_atomic_t arrived = 0;    // how many came while held (counted to 2)
volatile std::sig_atomic_t shownLine = 0;  // width of the line shown on the terminal
bool pipeEnds = false;                     // SIGPIPE ended the process when it started

// Takes a shown line off the terminal with the calls a handler may make.
void ClearShownLine() {
  const int width = shownLine;
  if (width <= 0) return;
  shownLine = 0;
  static const char kBlanks[] =
      "\r                                                                ";
  static_assert(sizeof kBlanks == 66);
  (void)!write(STDERR_FILENO, kBlanks, 1);
  for (int left = width; left > 0;) {
    const int n = left < 64 ? left : 64;
    (void)!write(STDERR_FILENO, kBlanks + 1, static_cast<std::size_t>(n));
    left -= n;
  }
  (void)!write(STDERR_FILENO, kBlanks, 1);
}

[[noreturn]] void EndBy(int sig) {
  ClearShownLine();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the signal's default action ends the process
}

extern "C" void OnSignal(int sig) {
  // While the signals are held, the first is noted and the run unwinds at its next step; one
  // after it, an impatient second Ctrl-C, must not stop the run halfway through putting its
  // files back, which takes moments.
  if (held > 0) {
    if (pending == 0) pending = sig;
    if (arrived < 2) arrived = arrived + 1;
    return;
  }
  EndBy(sig);  // write, signal, sigprocmask, raise and _exit may be called in a handler
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int sig : kEnding) sigaddset(&action.sa_mask, sig);
  action.sa_flags = 0;  // no SA_RESTART: a write that waits returns, and the run can stop
  for (const int sig : kEnding) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      sigaction(sig, &action, nullptr);
  }
  struct sigaction old;
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    pipeEnds = true;
    signal(SIGPIPE, SIG_IGN);
  }
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
  // The decoders below the run stop at their next row, strip or scan once a signal is held.
  SetInterrupt({[] { return pending != 0; }, ThrowIfSignalled});
}

void SetShownLine(std::size_t width) {
  shownLine = static_cast<std::sig_atomic_t>(width < 4096 ? width : 4096);
}

THoldSignals::THoldSignals() {
  held = held + 1;
}

THoldSignals::~THoldSignals() {
  held = held - 1;
  if (held == 0 && pending != 0) EndBy(pending);
}

bool SignalledAgain() {
  return arrived > 1;
}

void ThrowIfSignalled() {
  if (pending != 0) throw ESignalled();
}

void BrokenPipe() {
  if (!pipeEnds) return;
  if (pending == 0) pending = SIGPIPE;
  throw ESignalled();
}

void EndBySignal() {
  EndBy(pending != 0 ? static_cast<int>(pending) : SIGTERM);
}

}  // namespace rp
