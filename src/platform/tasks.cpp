/*
 * Runs submitted jobs on a fixed set of threads that share one State: a queue and a stop flag
 * under a mutex, and a condition variable that wakes idle workers. Each worker takes the oldest
 * job under the lock and runs it outside, so jobs can overlap and may submit more.
 */
#include "platform/tasks.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace brellow {

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;
  std::vector<std::thread> threads;

  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // Checked before the queue, so stopping wins over jobs still waiting.
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      try {
        job();
      } catch (const std::exception& e) {
        std::cerr << "Background job failed: " << e.what() << '\n';
      } catch (...) {
        std::cerr << "Background job failed: unknown error\n";
      }
    }
  }
};

TaskPool::TaskPool(std::size_t threads) : state_(std::make_unique<State>()) {
  // With no worker, submitted jobs would never run.
  if (threads == 0) threads = 1;
  state_->threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) state_->threads.emplace_back([s = state_.get()] { s->work(); });
}

TaskPool::~TaskPool() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Swapped out so that the jobs are destroyed outside the lock; a destructor that called
    // submit() would otherwise deadlock.
    dropped.swap(state_->jobs);
  }
  state_->wake.notify_all();
  dropped.clear();  // before joining: a running job may be waiting on what they hold
  for (std::thread& t : state_->threads) t.join();
}

void TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->jobs.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

std::size_t TaskPool::threadCount() const { return state_->threads.size(); }

}  // namespace brellow
