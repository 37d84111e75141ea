/*
 * Puts background jobs on the main queue, so one thread serves both.
 */
#include "platform/loop_runtime.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace brellow {

LoopRuntime::LoopRuntime() : Runtime(std::make_unique<SteadyTimerClock>()) {}

void LoopRuntime::runUntilIdle() { mainQueue().runReady(); }

std::optional<std::chrono::milliseconds> LoopRuntime::untilNextTimer() {
  const auto next = mainQueue().nextDeadline();
  if (!next) return std::nullopt;
  // Rounded up so the host does not wake early: 0.4 ms left gives 1, not 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - timerClock().now());
  return std::max(left, std::chrono::milliseconds(0));
}

void LoopRuntime::dispatch(Closure job) { mainQueue().post(std::move(job)); }

}  // namespace brellow
