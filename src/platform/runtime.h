#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/cancel_token.h"
#include "platform/main_queue.h"
#include "platform/tasks.h"
#include "platform/timer_clock.h"

namespace brellow {

// Work done off the main thread. It builds plain values and returns the closure that applies
// them on the main thread, or an empty closure to apply nothing. Long work checks the token.
using BackgroundWork = std::function<Closure(const CancelToken&)>;

// The main queue, the background workers and the timer clock, as one object handed to the app
// model. RealRuntime runs on threads; ManualRuntime (manual_runtime.h) lets a test decide when
// each piece runs.
class Runtime {
 public:
  virtual ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  MainQueue& mainQueue() { return *queue_; }

  void post(Closure fn) { queue_->post(std::move(fn)); }
  TimerHandle postAfter(std::chrono::milliseconds delay, Closure fn) { return queue_->postAfter(delay, std::move(fn)); }
  // For threads outside the runtime (the HTTP server): see MainQueue::call.
  bool callOnMain(Closure fn) { return queue_->call(std::move(fn)); }
  // True on the main thread, except while background work runs (which ManualRuntime does on
  // the main thread).
  bool isMainThread() const;

  // Starts work on a worker; its closure is then run on the main thread, unless the task has
  // been cancelled by then. Work is skipped when cancelled before it starts. An exception from
  // the work is logged and nothing is applied. Any thread.
  TaskHandle background(BackgroundWork work) { return background(std::move(work), CancelToken()); }
  // The same, sharing an existing token: a later stage of a task started from the earlier
  // stage's closure is cancelled together with it.
  TaskHandle background(BackgroundWork work, CancelToken token);

  // Tasks started and not yet finished on the main thread (applied, dropped or cancelled).
  std::size_t outstandingTasks() const { return outstanding_.load(std::memory_order_acquire); }

  // Main thread: runs the main queue until nothing is ready and no task is outstanding, so every
  // started task has been applied. Timers due later are left waiting.
  virtual void runUntilIdle() = 0;

 protected:
  explicit Runtime(std::unique_ptr<TimerClock> clock);
  TimerClock& timerClock() { return *clock_; }
  // Hands a job to whatever runs background work.
  virtual void dispatch(Closure job) = 0;

 private:
  std::unique_ptr<TimerClock> clock_;
  std::unique_ptr<MainQueue> queue_;
  std::atomic<std::size_t> outstanding_{0};
};

// The runtime of the app: a steady clock and a pool of worker threads.
class RealRuntime final : public Runtime {
 public:
  explicit RealRuntime(std::size_t workers = 2);
  // Closes the main queue, drops work not yet started and waits for running work; a thread
  // blocked in callOnMain gets false.
  ~RealRuntime() override;

  void runUntilIdle() override;

 private:
  void dispatch(Closure job) override;

  std::unique_ptr<TaskPool> pool_;
};

}  // namespace brellow
