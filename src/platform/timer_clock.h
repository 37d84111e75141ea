#pragma once

#include <atomic>
#include <chrono>

namespace brellow {

// The monotonic time that main-queue timers are measured against. Separate from the wall clock
// (platform/clock.h): a debounce must not jump when the date or time zone changes.
class TimerClock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~TimerClock() = default;
  virtual time_point now() const = 0;
  // True when the time moves on its own, so a loop may sleep until a deadline; a manual clock
  // only moves when told to, and sleeping for it would never end.
  virtual bool movesByItself() const = 0;
};

class SteadyTimerClock final : public TimerClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  bool movesByItself() const override { return true; }
};

// Stands still (at the clock's epoch to begin with) until set or advanced.
class ManualTimerClock final : public TimerClock {
 public:
  time_point now() const override { return time_point(duration(ticks_.load(std::memory_order_acquire))); }
  bool movesByItself() const override { return false; }

  void set(time_point t) { ticks_.store(t.time_since_epoch().count(), std::memory_order_release); }
  void advance(duration by) { ticks_.fetch_add(by.count(), std::memory_order_acq_rel); }

 private:
  std::atomic<duration::rep> ticks_{0};
};

}  // namespace brellow
