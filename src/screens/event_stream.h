#pragma once

// One open event stream of a page: the main thread pushes "state X changed", the HTTP thread
// that holds the connection waits for them and writes them out.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace brellow::web {

struct StreamEvent {
  std::string id;    // where the page stands after this event (see BrowserSessions::openStream)
  std::string name;  // the state that changed
};

// The wire form of one event ("id: …\nevent: …\ndata: …\n\n").
std::string formatEvent(const StreamEvent& event);

class EventChannel {
 public:
  // Any thread. An event already waiting for the same state is replaced, so a burst sends one.
  void push(StreamEvent event);
  // Wakes the waiting reader for good.
  void close();
  bool isClosed() const;
  // The next event, or none when `timeout` passed (send a keep-alive) or the channel closed.
  std::optional<StreamEvent> next(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<StreamEvent> events_;
  bool closed_ = false;
};

}  // namespace brellow::web
