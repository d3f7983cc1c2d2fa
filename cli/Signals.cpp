#include "Signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace rp {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t held = 0;     // THoldSignals alive
volatile std::sig_atomic_t pending = 0;  // the signal the run ends by once it has unwound
bool pipeEnds = false;                   // SIGPIPE ended the process when it started

[[noreturn]] void EndBy(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the signal's default action ends the process
}

extern "C" void OnSignal(int sig) {
  // A second signal while the first is held ends the run at once: whoever sends it wants the
  // process gone, even if it is blocked where it cannot look for the first.
  if (held > 0 && pending == 0) {
    pending = sig;
    return;
  }
  EndBy(sig);  // signal, sigprocmask, raise and _exit may be called in a handler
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
}

THoldSignals::THoldSignals() {
  held = held + 1;
}

THoldSignals::~THoldSignals() {
  held = held - 1;
  if (held == 0 && pending != 0) EndBy(pending);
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
