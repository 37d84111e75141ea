#pragma once

// A request and its answer as plain values, and the handler that turns one into the other. No
// socket here: the socket server (socket_server.h) is one way to reach a handler; a page's
// requests reaching it in a worker of the browser will be another.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brellow::web {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// Whether two ASCII words (header names, tokens) are the same regardless of case.
bool sameAsciiWord(std::string_view a, std::string_view b);

struct HttpRequest {
  std::string method;
  std::string path;                   // percent-decoded, without the query
  std::string query;                  // as sent, after the '?'
  std::string peer;                   // the client's numeric address, as the socket sees it
  HttpFields headers;                 // as sent; `header` finds one regardless of case
  HttpFields params;                  // query and form fields, decoded; empty before the body is read
  std::optional<std::string> upload;  // the "file" part of a multipart form post
  std::string json;                   // a body sent as application/json, as sent

  // The first value of the header, if sent.
  std::optional<std::string> header(std::string_view name) const;
  // The first value of the header, or "" when it was not sent.
  std::string headerOr(std::string_view name) const { return header(name).value_or(""); }
};

// The open end of a streamed answer. Any thread may send or close.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Queues text for the peer. A piece with a key replaces the one of the same key that has not
  // left yet, so a burst of one kind sends it once. False once the stream has ended.
  virtual bool send(std::string text, std::string key = {}) = 0;
  // Ends the stream after what was queued.
  virtual void close() = 0;
};

struct HttpAnswer {
  int status = 200;
  HttpFields headers;
  std::string contentType;  // empty: no body
  std::string body;
  // A stream instead of a body, under `contentType`: called once the answer's head has left,
  // with the sink its pieces go into.
  std::function<void(const std::shared_ptr<StreamSink>&)> streamOpened;
  // Sent when the stream has been silent for the server's keep-alive interval.
  std::string streamKeepAlive;
  // Runs once for every answer with `streamOpened`, opened or not: the peer went, the sink was
  // closed, or the server stopped.
  std::function<void()> streamEnded;

  bool isStream() const { return bool(streamOpened); }
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Once the head is in, before any byte of the body: an answer ends the request here. Must be
  // quick: it runs on the server's one I/O thread.
  virtual std::optional<HttpAnswer> screen(const HttpRequest& head) = 0;
  // A request that passed the screen, with its body read, on one of the server's workers.
  virtual HttpAnswer answer(const HttpRequest& request) = 0;
  // The answer when `answer` threw; `what` says what went wrong, for the log.
  virtual HttpAnswer failed(const std::string& what) = 0;
  // The text of an error answer that the server makes itself (a malformed request, a deadline).
  virtual std::string errorText(int status) = 0;
};

}  // namespace brellow::web
