#pragma once

// The HTTP side: the HTTP module (http_server.h) on its own threads. Every request first passes the Host check, the
// body cap and (for a change) the cross-site check; static files are answered on the HTTP
// thread; everything else goes to the WebApp through the main queue.

#include <memory>
#include <string>

#include "platform/runtime.h"
#include "screens/request_rules.h"
#include "screens/static_files.h"
#include "screens/web_app.h"

namespace brellow::web {

class WebServer {
 public:
  static constexpr int kThreads = 64;  // each open event stream holds one

  WebServer(Runtime& runtime, WebApp& app, StaticFiles files, HostPolicy policy);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the address; port 0 picks a free one. Returns the port, or throws std::runtime_error.
  int bind(const std::string& host, int port);
  // Serves until stop(); call on a thread of its own.
  void listen();
  // Any thread. Ends open event streams first so that listen() can return.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brellow::web
