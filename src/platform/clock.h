#pragma once

#include "platform/date.h"

namespace brellow {

// Where "now" comes from. The app uses the system clock; tests install their own.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() const = 0;
};

class SystemClock final : public Clock {
 public:
  Date now() const override;
};

// A clock that stands still until told to move.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Date start) : now_(start) {}
  Date now() const override { return now_; }
  void set(Date d) { now_ = d; }
  void advance(std::chrono::microseconds by) { now_ += by; }

 private:
  Date now_;
};

// The process-wide current time.
Date now();
// Replaces the process clock (nullptr restores the system clock). Returns the previous one.
Clock* setProcessClock(Clock* clock);

}  // namespace brellow
