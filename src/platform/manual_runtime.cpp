/*
 * Drives the runtime's clock, main queue and background jobs by hand. Jobs handed to dispatch wait
 * in a locked deque or run on the spot, timers fire only as advance steps the clock, and
 * runUntilIdle drains closures and jobs without touching time.
 */
#include "platform/manual_runtime.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace brellow {

struct ManualRuntime::Held {
  mutable std::mutex mutex;
  std::deque<Closure> jobs;
};

ManualRuntime::ManualRuntime(Jobs jobs)
    : Runtime(std::make_unique<ManualTimerClock>()),
      clock_(static_cast<ManualTimerClock*>(&timerClock())),
      jobs_(jobs),
      held_(std::make_unique<Held>()) {}

ManualRuntime::~ManualRuntime() = default;

std::size_t ManualRuntime::heldJobs() const {
  std::lock_guard lock(held_->mutex);
  return held_->jobs.size();
}

bool ManualRuntime::runJob(std::size_t index) {
  Closure job;
  {
    std::lock_guard lock(held_->mutex);
    if (index >= held_->jobs.size()) return false;
    // The job leaves the deque under the lock but runs after it is released, since it may dispatch
    // further jobs.
    job = std::move(held_->jobs[index]);
    held_->jobs.erase(held_->jobs.begin() + static_cast<std::ptrdiff_t>(index));
  }
  job();
  return true;
}

void ManualRuntime::advance(std::chrono::milliseconds by) {
  const auto target = clock_->now() + std::max(by, std::chrono::milliseconds(0));
  // From time 0 with timers due at 10 and 30 ms, advancing by 20 runs the first at 10 and leaves
  // the second waiting.
  for (;;) {
    mainQueue().runReady();
    const auto next = mainQueue().nextDeadline();
    if (!next || *next > target) break;
    if (*next > clock_->now()) clock_->set(*next);
  }
  clock_->set(target);
  mainQueue().runReady();
}

std::chrono::milliseconds ManualRuntime::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch());
}

void ManualRuntime::runUntilIdle() {
  while (mainQueue().runOne() || runJob(0)) {
  }
}

void ManualRuntime::dispatch(Closure job) {
  if (jobs_ == Jobs::Inline) {
    job();
    return;
  }
  std::lock_guard lock(held_->mutex);
  held_->jobs.push_back(std::move(job));
}

}  // namespace brellow
