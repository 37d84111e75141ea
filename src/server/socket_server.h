#pragma once

// HTTP/1.1 over TCP for an HttpHandler. One I/O thread (the one in listen()) owns every socket
// through epoll: it accepts, reads heads and bodies, screens each head, writes answers and
// streams, and keeps connections alive. A small fixed pool of workers runs the handler for
// complete requests, fed through a bounded queue. So an open stream or a slow client costs a
// socket and a little memory, never a thread, and every limit below is a total, not a per-read
// timeout that a client sending a byte now and then could stretch for ever.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "server/http_message.h"

namespace brellow::web {

struct SocketServerOptions {
  std::size_t workers = 8;
  std::size_t queueLimit = 64;                        // complete requests waiting for a worker; 503 beyond
  std::size_t maxConnections = 1024;                  // open at once; 503 beyond (and below the open-file limit)
  std::size_t maxHeadBytes = 16 * 1024;               // 431 beyond
  std::size_t maxHeaders = 100;                       // 431 beyond
  std::size_t bodyLimit = 16 * 1024 * 1024;           // 413 beyond; the handler's screen may set less
  std::size_t maxBufferedBodies = 128 * 1024 * 1024;  // bodies being read at once; 503 beyond
  std::size_t streamBacklog = 256 * 1024;             // unsent bytes of a stream whose client does not read
  // A request's head must arrive within this of its first byte; a new connection's first byte
  // within it too.
  std::chrono::milliseconds headTimeout{10'000};
  // A kept-alive connection waits this long for its next request.
  std::chrono::milliseconds idleTimeout{5'000};
  // A body of n bytes must arrive within bodyTimeout + n / bytesPerSecond seconds of its head,
  // and an answer of n bytes must be taken within sendTimeout + n / bytesPerSecond seconds.
  std::chrono::milliseconds bodyTimeout{10'000};
  std::chrono::milliseconds sendTimeout{30'000};
  std::size_t bytesPerSecond = 64 * 1024;
  // A stream silent this long sends its answer's keep-alive text.
  std::chrono::milliseconds streamKeepAliveEvery{15'000};
  HttpFields defaultHeaders;  // sent with every answer
};

class SocketServer {
 public:
  SocketServer(SocketServerOptions options, HttpHandler& handler);
  // Stops and waits for the workers.
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // Listens on the address; port 0 picks a free one. Returns the port, or throws
  // std::runtime_error with a one-line reason (such as the port being in use).
  int bind(const std::string& host, int port);
  // Serves until stop(): then takes no new request, lets the requests being answered finish,
  // ends the streams, and returns once every connection is closed.
  void listen();
  // Any thread, before or during listen().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brellow::web
