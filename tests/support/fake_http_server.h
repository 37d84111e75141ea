#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for tests of code that calls outside services. It serves
// one connection at a time on its own thread and closes each after one reply.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brellow::test {

class FakeHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool silent = false;   // accept the request and never answer
    std::string location;  // sent as a Location header when set (redirects)
  };
  // Called with the request target ("/api/latest.json?app_id=...").
  using Handler = std::function<Reply(const std::string& target)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const;  // every request target so far

  // A server that answers every request with this status and body.
  static Handler always(std::string body, int status = 200);

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<int> heldOpen_;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (it was free a moment ago).
int unusedPort();

}  // namespace brellow::test
