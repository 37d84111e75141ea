/*
 * Carries state-change events from the pushing thread to one page's connection. Events queue until
 * connect hands them over, and from then on push calls the connection directly. One mutex guards
 * the queue, the callbacks and the closed flag; once closed, a channel stays closed.
 */
#include "screens/event_stream.h"

#include <algorithm>

namespace brellow::web {

std::string formatEvent(const StreamEvent& event) {
  // The name is repeated as data because browsers drop an event whose data is empty.
  return "id: " + event.id + "\nevent: " + event.name + "\ndata: " + event.name + "\n\n";
}

void EventChannel::push(StreamEvent event) {
  std::function<void()> ended;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (deliver_) {
      // Delivery runs under the lock, which keeps events in order; `deliver` must not call back
      // into this channel, or it deadlocks.
      if (deliver_(event)) return;
      closed_ = true;  // the connection has gone
      ended.swap(ended_);
    } else {
      std::erase_if(events_, [&](const StreamEvent& e) { return e.name == event.name; });
      events_.push_back(std::move(event));
    }
  }
  // `ended` runs after the lock is released, so it may use the channel.
  if (ended) ended();
  ready_.notify_all();
}

void EventChannel::close() {
  std::function<void()> ended;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    ended.swap(ended_);
  }
  ready_.notify_all();
  if (ended) ended();
}

bool EventChannel::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<StreamEvent> EventChannel::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !events_.empty(); });
  if (closed_ || events_.empty()) return std::nullopt;
  StreamEvent e = std::move(events_.front());
  events_.pop_front();
  return e;
}

void EventChannel::connect(Deliver deliver, std::function<void()> ended) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      // The backlog is sent under the same lock that installs `deliver_`, so a concurrent push
      // cannot overtake it.
      while (!events_.empty()) {
        if (!deliver(events_.front())) {
          closed_ = true;
          break;
        }
        events_.pop_front();
      }
      events_.clear();
      if (!closed_) {
        deliver_ = std::move(deliver);
        ended_ = std::move(ended);
        return;
      }
    }
  }
  if (ended) ended();
}

}  // namespace brellow::web
