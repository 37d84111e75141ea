#pragma once

// The app on HTTP: the socket server (socket_server.h) with Brellow's handler. Every request
// first passes the Host check, the body cap and (for a change) the cross-site check on the I/O
// thread; static files are answered on a worker; everything else goes to the WebApp through the
// main queue. Event streams hold no thread: the main thread pushes their events.

#include <memory>
#include <optional>
#include <string>

#include "platform/runtime.h"
#include "screens/request_rules.h"
#include "screens/web_app.h"
#include "server/device_files.h"
#include "server/static_files.h"
#include "server/sync_endpoint.h"

namespace brellow::web {

class WebServer {
 public:
  static constexpr int kWorkers = 8;
  static constexpr std::size_t kMaxStreams = 512;  // open at once, all sessions together; 503 beyond

  // With `device`, "/" is the in-browser device's shell and /device/ its files (device_files.h);
  // `sync`, when given, answers /sync/ and must outlive the server.
  WebServer(Runtime& runtime, WebApp& app, StaticFiles files, HostPolicy policy,
            std::optional<DeviceFiles> device = std::nullopt, SyncEndpoint* sync = nullptr);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds the address; port 0 picks a free one. Returns the port, or throws std::runtime_error
  // with a one-line reason.
  int bind(const std::string& host, int port);
  // Serves until stop(); call on a thread of its own.
  void listen();
  // Any thread: no new requests, the ones under way finish, the streams end.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brellow::web
