#include "screens/event_stream.h"

#include <algorithm>

namespace brellow::web {

std::string formatEvent(const StreamEvent& event) {
  return "id: " + event.id + "\nevent: " + event.name + "\ndata: " + event.name + "\n\n";
}

void EventChannel::push(StreamEvent event) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    std::erase_if(events_, [&](const StreamEvent& e) { return e.name == event.name; });
    events_.push_back(std::move(event));
  }
  ready_.notify_all();
}

void EventChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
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

}  // namespace brellow::web
