#include "platform/debouncer.h"

#include <utility>

namespace brellow {

Debouncer::Debouncer(MainQueue& queue, std::chrono::milliseconds delay, Closure action)
    : queue_(queue), delay_(delay), action_(std::move(action)) {}

Debouncer::~Debouncer() { cancel(); }

void Debouncer::trigger() {
  timer_.cancel();
  timer_ = queue_.postAfter(delay_, [this] {
    // A copy, so that an action which destroys this debouncer does not destroy itself mid-call.
    Closure action = action_;
    if (action) action();
  });
}

void Debouncer::cancel() { timer_.cancel(); }

}  // namespace brellow
