#include "platform/runtime.h"

#include <exception>
#include <iostream>
#include <utility>

namespace brellow {

namespace {

thread_local bool runningBackgroundWork = false;

// Runs the work with the thread marked as a background one; a failure applies nothing.
Closure runWork(const BackgroundWork& work, const CancelToken& token) {
  struct Mark {
    bool previous = std::exchange(runningBackgroundWork, true);
    ~Mark() { runningBackgroundWork = previous; }
  } mark;
  try {
    return work(token);
  } catch (const std::exception& e) {
    std::cerr << "Background task failed: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "Background task failed: unknown error\n";
  }
  return {};
}

}  // namespace

Runtime::Runtime(std::unique_ptr<TimerClock> clock)
    : clock_(std::move(clock)), queue_(std::make_unique<MainQueue>(*clock_)) {}

Runtime::~Runtime() = default;

bool Runtime::isMainThread() const { return queue_->isMainThread() && !runningBackgroundWork; }

TaskHandle Runtime::background(BackgroundWork work, CancelToken token) {
  outstanding_.fetch_add(1, std::memory_order_acq_rel);
  dispatch([this, token, work = std::move(work)] {
    Closure apply;
    if (!token.isCancelled()) apply = runWork(work, token);
    // The task ends on the main thread in every case, so the count stays true for runUntilIdle.
    queue_->post([this, token, apply = std::move(apply)] {
      struct Finish {
        std::atomic<std::size_t>& count;
        ~Finish() { count.fetch_sub(1, std::memory_order_acq_rel); }
      } finish{outstanding_};
      if (apply && !token.isCancelled()) apply();
    });
  });
  return TaskHandle(std::move(token));
}

RealRuntime::RealRuntime(std::size_t workers)
    : Runtime(std::make_unique<SteadyTimerClock>()), pool_(std::make_unique<TaskPool>(workers)) {}

RealRuntime::~RealRuntime() {
  // In this order: a worker waiting for the main thread is released before the pool joins it.
  mainQueue().close();
  pool_.reset();
}

void RealRuntime::runUntilIdle() {
  for (;;) {
    mainQueue().runReady();
    if (outstandingTasks() == 0) return;
    if (!mainQueue().waitForWork()) return;
  }
}

void RealRuntime::dispatch(Closure job) { pool_->submit(std::move(job)); }

}  // namespace brellow
