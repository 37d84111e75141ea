#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/cancel_token.h"

namespace brellow {

// What the starter of a background task keeps: cancelling it stops the work at its next check
// and guarantees (when done on the main thread) that its result is never applied.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(CancelToken token) : token_(std::move(token)) {}

  void cancel() const { token_.cancel(); }
  bool isCancelled() const { return token_.isCancelled(); }
  // For a later stage that should be cancelled together with this task.
  const CancelToken& token() const { return token_; }

 private:
  CancelToken token_;
};

// A fixed set of worker threads taking jobs in the order submitted.
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 2);
  // Drops the jobs not yet started and waits for the running ones.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Any thread. A job that throws is logged and dropped. Ignored once the pool is shutting down.
  void submit(std::function<void()> job);
  std::size_t threadCount() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace brellow
