/*
 * Carries events from the thread that pushes them to one page's stream. Before `connect`, events
 * wait in a queue that `next` can drain; afterwards `push` hands them straight to the deliver
 * function. Closing is final, and one mutex guards the queue, the callbacks and the closed flag.
 */
#include "screens/event_stream.h"

#include <algorithm>

namespace brellow::web {

// An event without data repeats its name there, so "reload" goes out as "data: reload".
std::string formatEvent(const StreamEvent& event) {
  return "id: " + event.id + "\nevent: " + event.name + "\ndata: " + (event.data.empty() ? event.name : event.data) +
         "\n\n";
}

namespace {

// "a b" and "b c" → "a b c": the words of both, once each, in their first order.
std::string joinedWords(const std::string& first, const std::string& second) {
  std::string out = first;
  std::size_t at = 0;
  while (at < second.size()) {
    std::size_t end = second.find(' ', at);
    if (end == std::string::npos) end = second.size();
    const std::string word = second.substr(at, end - at);
    // The padding makes whole words match: "rate" is not found inside "rates".
    const std::string padded = " " + out + " ";
    if (!word.empty() && padded.find(" " + word + " ") == std::string::npos) out += (out.empty() ? "" : " ") + word;
    at = end + 1;
  }
  return out;
}

}  // namespace

void EventChannel::push(StreamEvent event) {
  std::function<void()> ended;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (deliver_) {
      // Runs with the mutex held, which keeps events in order. The deliver function must not call
      // back into this channel.
      if (deliver_(event)) return;
      closed_ = true;  // the connection has gone
      ended.swap(ended_);
    } else {
      auto waiting =
          std::find_if(events_.begin(), events_.end(), [&](const StreamEvent& e) { return e.name == event.name; });
      if (waiting != events_.end()) {
        event.data = joinedWords(waiting->data, event.data);
        // The merged event moves to the back and keeps the newer id.
        events_.erase(waiting);
      }
      events_.push_back(std::move(event));
    }
  }
  if (ended) ended();
  ready_.notify_all();
}

void EventChannel::close() {
  std::function<void()> ended;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Swapped out so that `ended` runs once, after the lock is released.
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
  // A closed channel gives none even when events still wait.
  if (closed_ || events_.empty()) return std::nullopt;
  StreamEvent e = std::move(events_.front());
  events_.pop_front();
  return e;
}

void EventChannel::connect(Deliver deliver, std::function<void()> ended) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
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
