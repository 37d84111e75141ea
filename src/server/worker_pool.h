#pragma once

// The server's workers: a fixed set of threads taking jobs from a queue of bounded length, so
// that a flood of requests is turned away at once instead of piling up.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brellow::web {

class WorkerPool {
 public:
  WorkerPool(std::size_t threads, std::size_t maxWaiting);
  // Drops the jobs not yet started and waits for the running ones.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Any thread. False, and the job dropped, when `maxWaiting` jobs already wait for a thread.
  // A job must not throw.
  bool trySubmit(std::function<void()> job);

 private:
  void work();

  const std::size_t maxWaiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brellow::web
