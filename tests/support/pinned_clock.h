/*
 * Installs a settable process clock and restores the former one on destruction, so nested pins
 * must end in reverse order.
 */
#pragma once

#include "platform/clock.h"

namespace brellow::test {

// Pins the process clock for its lifetime.
class PinnedClock {
 public:
  explicit PinnedClock(Date at) : clock_(at), previous_(setProcessClock(&clock_)) {}
  ~PinnedClock() { setProcessClock(previous_); }
  // The process clock points at clock_ inside this object, so it must not be copied.
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
  ManualClock& clock() { return clock_; }
  Date now() const { return clock_.now(); }
  void set(Date at) { clock_.set(at); }

 private:
  // Declared before previous_, so that it is constructed before that member's initializer installs
  // it.
  ManualClock clock_;
  Clock* previous_;
};

}  // namespace brellow::test
