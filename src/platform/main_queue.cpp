#include "platform/main_queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace brellow {

namespace {

struct Item {
  Closure fn;
  std::optional<CancelToken> token;  // timers only

  bool cancelled() const { return token && token->isCancelled(); }
};

using TimerKey = std::pair<TimerClock::time_point, std::uint64_t>;

}  // namespace

struct MainQueue::State {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Item> ready;
  std::map<TimerKey, Item> timers;  // the sequence number keeps equal deadlines in the order set
  std::uint64_t nextSequence = 0;
  bool stopRequested = false;
  bool closed = false;
  std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};

  // Moves the timers whose deadline has passed to the end of the ready line.
  void promoteDue(TimerClock::time_point now) {
    auto it = timers.begin();
    while (it != timers.end() && it->first.first <= now) {
      if (!it->second.cancelled()) ready.push_back(std::move(it->second));
      it = timers.erase(it);
    }
  }

  // Waits for a change under the lock, no longer than the next deadline when time moves by itself.
  void sleep(std::unique_lock<std::mutex>& lock, const TimerClock& clock) {
    if (!timers.empty() && clock.movesByItself()) {
      wake.wait_until(lock, timers.begin()->first.first);
    } else {
      wake.wait(lock);
    }
  }
};

MainQueue::MainQueue(const TimerClock& clock) : clock_(clock), state_(std::make_unique<State>()) {}

MainQueue::~MainQueue() { close(); }

void MainQueue::post(Closure fn) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed) {
    lock.unlock();
    return;  // fn is destroyed outside the lock: its captures may do anything on the way out
  }
  state_->ready.push_back(Item{std::move(fn), std::nullopt});
  lock.unlock();
  state_->wake.notify_all();
}

TimerHandle MainQueue::postAfter(std::chrono::milliseconds delay, Closure fn) {
  CancelToken token;
  const auto deadline = clock_.now() + std::max(delay, std::chrono::milliseconds(0));
  std::unique_lock lock(state_->mutex);
  if (state_->closed) {
    lock.unlock();
    return TimerHandle(token);
  }
  state_->timers.emplace(TimerKey{deadline, state_->nextSequence++}, Item{std::move(fn), token});
  lock.unlock();
  state_->wake.notify_all();
  return TimerHandle(token);
}

bool MainQueue::call(Closure fn) {
  if (isMainThread()) {
    fn();
    return true;
  }
  // A closure dropped by close() destroys the task unrun, which breaks the promise and wakes us.
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(fn));
  auto done = task->get_future();
  post([task] { (*task)(); });
  task.reset();  // the queue now holds the only reference
  try {
    done.get();
    return true;
  } catch (const std::future_error& e) {
    if (e.code() == std::future_errc::broken_promise) return false;
    throw;
  }
}

void MainQueue::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopRequested = true;
  }
  state_->wake.notify_all();
}

void MainQueue::close() {
  std::deque<Item> ready;
  std::map<TimerKey, Item> timers;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    ready.swap(state_->ready);
    timers.swap(state_->timers);
  }
  state_->wake.notify_all();
}

bool MainQueue::isMainThread() const {
  return state_->mainThread.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void MainQueue::takeThread() { state_->mainThread.store(std::this_thread::get_id(), std::memory_order_release); }

std::optional<Closure> MainQueue::takeReady() {
  std::lock_guard lock(state_->mutex);
  state_->promoteDue(clock_.now());
  while (!state_->ready.empty()) {
    Item item = std::move(state_->ready.front());
    state_->ready.pop_front();
    // A timer cancelled after it fell due is still skipped here, on the main thread.
    if (!item.cancelled()) return std::move(item.fn);
  }
  return std::nullopt;
}

void MainQueue::run() {
  takeThread();
  while (waitUntilReady(true)) runOne();
}

bool MainQueue::runOne() {
  takeThread();
  auto next = takeReady();
  if (!next) return false;
  (*next)();
  return true;
}

std::size_t MainQueue::runReady() {
  std::size_t count = 0;
  while (runOne()) ++count;
  return count;
}

bool MainQueue::waitForWork() {
  takeThread();
  return waitUntilReady(false);
}

bool MainQueue::waitUntilReady(bool untilStopped) {
  std::unique_lock lock(state_->mutex);
  for (;;) {
    if (state_->closed) return false;
    if (untilStopped && state_->stopRequested) {
      state_->stopRequested = false;
      return false;
    }
    state_->promoteDue(clock_.now());
    if (!state_->ready.empty()) return true;
    state_->sleep(lock, clock_);
  }
}

std::size_t MainQueue::pending() const {
  const auto now = clock_.now();
  std::lock_guard lock(state_->mutex);
  std::size_t count = 0;
  for (const Item& item : state_->ready) count += item.cancelled() ? 0 : 1;
  for (auto it = state_->timers.begin(); it != state_->timers.end() && it->first.first <= now; ++it) {
    count += it->second.cancelled() ? 0 : 1;
  }
  return count;
}

std::optional<TimerClock::time_point> MainQueue::nextDeadline() const {
  std::lock_guard lock(state_->mutex);
  for (const auto& [key, item] : state_->timers) {
    if (!item.cancelled()) return key.first;
  }
  return std::nullopt;
}

}  // namespace brellow
