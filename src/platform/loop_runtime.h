#pragma once

#include <chrono>
#include <optional>

#include "platform/runtime.h"

namespace brellow {

// The runtime of a program with one thread whose loop belongs to a host (a browser's worker):
// background work runs on that thread too, after the closures queued before it, and the host
// runs the queue after each call into the program and when the next timer falls due.
class LoopRuntime final : public Runtime {
 public:
  LoopRuntime();

  // Runs the queue, background work and what it posts until nothing is ready. Timers due later
  // are left waiting.
  void runUntilIdle() override;
  // How long until the next timer falls due (zero when one is due already); none when no timer
  // waits. The host calls runUntilIdle then.
  std::optional<std::chrono::milliseconds> untilNextTimer();

 private:
  void dispatch(Closure job) override;
};

}  // namespace brellow
