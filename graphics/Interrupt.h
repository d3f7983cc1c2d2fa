// How a run that is ending stops long work done below it. A decoder asks InterruptPending between
// rows, strips, tiles or scans (from inside a C library's callback too, where nothing may be
// thrown), leaves the library by its own error path, and then calls RaiseIfInterrupted, which
// throws what the run set up. Without a run that set one up, nothing is ever pending.
#pragma once

#include <atomic>

namespace rp {

struct TInterrupt {
  bool (*pending)() = nullptr;  // whether the run is ending; must be cheap and never throw
  void (*raise)() = nullptr;    // throws the run's exception (returns when nothing is pending)
};

inline std::atomic<bool (*)()> interruptPending{nullptr};
inline std::atomic<void (*)()> interruptRaise{nullptr};

inline void SetInterrupt(const TInterrupt& i) {
  interruptRaise.store(i.raise);
  interruptPending.store(i.pending);
}

inline bool InterruptPending() {
  const auto pending = interruptPending.load(std::memory_order_relaxed);
  return pending != nullptr && pending();
}

inline void RaiseIfInterrupted() {
  if (!InterruptPending()) return;
  if (const auto raise = interruptRaise.load()) raise();
}

}  // namespace rp
