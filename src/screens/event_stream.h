#pragma once

// One open event stream of a page: the main thread pushes "state X changed"; once the server has
// opened the page's connection, each event goes straight to it.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
  // Takes an event; false when the stream has ended.
  using Deliver = std::function<bool(const StreamEvent& event)>;

  // Any thread. Until the channel is connected, an event already waiting for the same state is
  // replaced, so a burst sends one.
  void push(StreamEvent event);
  // Ends the stream for good: wakes a waiting reader, or runs the connection's `ended`.
  void close();
  bool isClosed() const;
  // The next event waiting, or none when `timeout` passed or the channel closed. Only before the
  // channel is connected.
  std::optional<StreamEvent> next(std::chrono::milliseconds timeout);
  // Any thread, once: the events waiting go to `deliver` at once and later ones as they come;
  // `ended` runs when the channel closes (at once when it is closed already).
  void connect(Deliver deliver, std::function<void()> ended);

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<StreamEvent> events_;
  Deliver deliver_;
  std::function<void()> ended_;
  bool closed_ = false;
};

}  // namespace brellow::web
