#pragma once

#include <chrono>

#include "platform/main_queue.h"

namespace brellow {

// Turns a burst of triggers into one call of the action, `delay` after the last trigger, on the
// main queue. Main thread only; destroying it cancels a call still waiting.
class Debouncer {
 public:
  Debouncer(MainQueue& queue, std::chrono::milliseconds delay, Closure action);
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  void trigger();
  void cancel();

 private:
  MainQueue& queue_;
  std::chrono::milliseconds delay_;
  Closure action_;
  TimerHandle timer_;
};

}  // namespace brellow
