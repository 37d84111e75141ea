/*
 * Answers `now()` through an atomic pointer, so the clock can be swapped while other threads read
 * it.
 */
#include "platform/clock.h"

#include <atomic>

namespace brellow {
namespace {
SystemClock systemClockInstance;
std::atomic<Clock*> processClock{&systemClockInstance};
}  // namespace

Date SystemClock::now() const {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

Date now() { return processClock.load(std::memory_order_acquire)->now(); }

// The pointer owns nothing: an installed clock must outlive its use.
Clock* setProcessClock(Clock* clock) { return processClock.exchange(clock ? clock : &systemClockInstance); }

}  // namespace brellow
