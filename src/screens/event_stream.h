#pragma once

// One open event stream of a page: the main thread pushes "these states changed"; once the server
// has opened the page's connection, each event goes straight to it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace brellow::web {

struct StreamEvent {
  std::string id;    // where the page stands after this event (see BrowserSessions::openStream)
  std::string name;  // what kind of event: "changed", "reload"
  std::string data;  // for "changed": the names of the states that changed, space-separated
};

inline constexpr std::string_view kChangedEvent = "changed";

// The wire form of one event ("id: …\nevent: …\ndata: …\n\n").
std::string formatEvent(const StreamEvent& event);

class EventChannel {
 public:
  // `page`: which page load the stream belongs to, so that a change the page asked for itself
  // reaches it with its answer rather than again through its stream.
  explicit EventChannel(std::string page = {}) : page_(std::move(page)) {}
  const std::string& page() const { return page_; }
  // The last change of its model the page has been told of (or was drawn with). Main thread.
  std::uint64_t seen = 0;

  // Takes an event; false when the stream has ended.
  using Deliver = std::function<bool(const StreamEvent& event)>;

  // Any thread. Until the channel is connected, an event of the same kind already waiting takes
  // this one in (its states joined), so a burst sends one.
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
  const std::string page_;
};

}  // namespace brellow::web
