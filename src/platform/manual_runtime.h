#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "platform/runtime.h"

namespace brellow {

// A runtime for tests, on one thread: time moves only through advance(), and background work
// runs only when the test says so, so interleavings are replayed exactly and without sleeps.
// Work still runs with isMainThread() false, and its result still goes through the main queue.
class ManualRuntime final : public Runtime {
 public:
  enum class Jobs {
    Held,    // kept in line until runJob() or runUntilIdle()
    Inline,  // run at once inside background(); the result is still posted
  };

  explicit ManualRuntime(Jobs jobs = Jobs::Held);
  ~ManualRuntime() override;

  // Background work waiting to run, oldest first.
  std::size_t heldJobs() const;
  // Runs the work of the held job at that position (its result is posted to the main queue, not
  // applied). False when there is no such job.
  bool runJob(std::size_t index = 0);

  // Moves time forward, stopping at each timer deadline on the way to run what has fallen due
  // and everything that posts. Held jobs stay held.
  void advance(std::chrono::milliseconds by);
  // Time moved since creation.
  std::chrono::milliseconds elapsed() const;

  // Runs ready closures and held jobs until there are none. Time does not move.
  void runUntilIdle() override;

 private:
  struct Held;
  void dispatch(Closure job) override;

  ManualTimerClock* clock_;
  Jobs jobs_;
  std::unique_ptr<Held> held_;
};

}  // namespace brellow
