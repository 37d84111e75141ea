#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "platform/cancel_token.h"
#include "platform/timer_clock.h"

namespace brellow {

using Closure = std::function<void()>;

// Stops a timer of the main queue. Cancelling on the main thread guarantees the closure does
// not run; cancelling an already fired timer does nothing.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(CancelToken token) : token_(std::move(token)) {}

  void cancel() const { token_.cancel(); }
  bool isCancelled() const { return token_.isCancelled(); }

 private:
  CancelToken token_;
};

// The event loop of the main thread: closures run there one at a time, in the order they were
// posted; a timer joins the line when its deadline has passed (equal deadlines in the order set).
//
// The main thread is the one that drives the loop (run, runOne, runReady, waitForWork), or the
// constructing thread before any of those is called.
class MainQueue {
 public:
  explicit MainQueue(const TimerClock& clock);  // the clock must outlive the queue
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // --- Any thread.
  void post(Closure fn);
  // A negative delay counts as zero.
  TimerHandle postAfter(std::chrono::milliseconds delay, Closure fn);
  // Runs fn on the main thread and waits for it (at once when called there). fn's exception is
  // rethrown here. Returns false when the queue was closed before fn could run.
  bool call(Closure fn);
  // Makes run() return after the closure it is running; a stop before run() ends the next run().
  void stop();
  // Drops everything queued and every timer, and refuses later posts. For shutdown.
  void close();
  bool isMainThread() const;

  // --- The main thread. A closure's exception leaves through these; the queue stays usable.
  // Runs closures, sleeping between them, until stop().
  void run();
  // Runs the next ready closure, if any; returns whether one ran.
  bool runOne();
  // Runs closures until none is ready (including those posted and timers falling due meanwhile).
  std::size_t runReady();
  // Sleeps until a closure is ready; false once the queue is closed.
  bool waitForWork();

  // Closures that runOne() would run now, timers that have fallen due included.
  std::size_t pending() const;
  // The earliest deadline of a timer still waiting, if any.
  std::optional<TimerClock::time_point> nextDeadline() const;

 private:
  struct State;
  void takeThread();
  bool waitUntilReady(bool untilStopped);
  std::optional<Closure> takeReady();

  const TimerClock& clock_;
  std::unique_ptr<State> state_;
};

}  // namespace brellow
