/*
 * Answers browsers through cpp-httplib and hands page requests to the app on the main queue.
 * screen() runs ahead of routing and can end a request; what passes goes by path to static files,
 * the event stream or the app. An event stream keeps its pool thread in a loop that waits on an
 * EventChannel, and the mutex-guarded set of open channels is how stop() closes them from another
 * thread. Callers bind first, then listen() holds its thread until stop().
 */
#include "screens/web_server.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>
#include <set>

#include "platform/log.h"
#include "platform/strings.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

constexpr auto kKeepAliveEvery = 15s;

// Keeps a header that was not sent apart from an empty one; get_header_value() gives "" for both.
std::optional<std::string> header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// Cuts the Cookie header at each ';' and returns the first match. With "a=1; brellow_session=xyz"
// the first part is too short; the second loses its leading space, has '=' at index 15 and gives
// "xyz". The '=' test keeps "brellow_session2" from matching.
std::optional<std::string> cookieValue(const httplib::Request& req, std::string_view name) {
  std::string cookies = req.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view part = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
  }
  return std::nullopt;
}

void plain(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

bool changesSomething(const std::string& method) { return method != "GET" && method != "HEAD"; }

}  // namespace

struct WebServer::Impl {
  Runtime& runtime;
  WebApp& app;
  StaticFiles files;
  HostPolicy policy;
  httplib::Server server;
  std::atomic<bool> stopping{false};
  // Guards streams: pool threads insert and erase while stop() walks the set.
  std::mutex streamsMutex;
  std::set<std::shared_ptr<EventChannel>> streams;  // open ones, closed by stop()

  Impl(Runtime& r, WebApp& a, StaticFiles f, HostPolicy p)
      : runtime(r), app(a), files(std::move(f)), policy(std::move(p)) {}

  WebRequest toWebRequest(const httplib::Request& req) const {
    WebRequest w;
    w.method = req.method;
    w.path = req.path;
    // Of several fields with one name the first is kept, since emplace() leaves an existing key
    // alone.
    for (const auto& [k, v] : req.params) w.params.emplace(k, v);
    w.sessionId = cookieValue(req, kSessionCookie);
    w.access = judgeHost(req.get_header_value("Host"), policy);
    w.htmx = req.get_header_value("HX-Request") == "true";
    w.secure = req.get_header_value("X-Forwarded-Proto") == "https";
    w.lastEventId = header(req, "Last-Event-ID");
    w.userAgent = req.get_header_value("User-Agent");
    w.platformHint = req.get_header_value("Sec-CH-UA-Platform");
    if (req.has_file("file")) w.upload = req.get_file_value("file").content;
    return w;
  }

  static void write(const WebResponse& r, httplib::Response& res) {
    res.status = r.status;
    for (const auto& [k, v] : r.headers) res.set_header(k.c_str(), v);
    if (!r.contentType.empty()) res.set_content(r.body, r.contentType.c_str());
  }

  // The checks that need no state, before any handler or body read.
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) const {
    if (judgeHost(req.get_header_value("Host"), policy) == HostAccess::refused) {
      plain(res, 421, localized("This server does not answer for that host name."));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      plain(res, 405, localized("This address does not take that kind of request."));
      return httplib::Server::HandlerResponse::Handled;
    }
    if (changesSomething(req.method)) {
      // Without a stated length, as in a chunked post, the size could not be judged before reading
      // the body.
      if (!req.has_header("Content-Length")) {
        plain(res, 411, localized("The request must state its length."));
        return httplib::Server::HandlerResponse::Handled;
      }
      const std::string length = req.get_header_value("Content-Length");
      std::size_t bytes = 0;
      auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), bytes);
      // The whole value must be one number that fits: "12x" stops early, "-1" and an empty value
      // do not parse, and too many digits overflow.
      if (ec != std::errc() || end != length.data() + length.size()) {
        plain(res, 400, localized("The request must state its length."));
        return httplib::Server::HandlerResponse::Handled;
      }
      if (bytes > bodyLimitFor(req.path)) {
        plain(res, 413, localized("The request is too large."));
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!isSameOrigin(req.get_header_value("Host"), header(req, "Origin"), header(req, "Sec-Fetch-Site"))) {
        plain(res, 403, localized("Changes are only taken from Brellow's own pages."));
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  void serveStatic(const httplib::Request& req, httplib::Response& res) const {
    const StaticFile* file = req.path == "/favicon.ico"
                                 ? files.find("icons/icon-192.png")
                                 : files.find(req.path.substr(std::string_view("/static/").size()));
    if (!file) return plain(res, 404, localized("There is no such file."));
    res.set_header("Cache-Control", "no-cache");
    res.set_header("ETag", file->etag);
    // Compared as one whole string, so a header that lists several tags gets the full file.
    if (req.get_header_value("If-None-Match") == file->etag) {
      res.status = 304;
      return;
    }
    res.set_content(file->body, file->contentType.c_str());
  }

  void serveApp(const httplib::Request& req, httplib::Response& res) {
    WebRequest request = toWebRequest(req);
    WebResponse response;
    // The lambda uses this thread's locals by reference, so it relies on callOnMain() not
    // returning while the lambda can still run.
    bool ran = runtime.callOnMain([&] { response = app.handle(request); });
    if (!ran) return plain(res, 503, localized("Brellow is shutting down."));
    res.set_header("Cache-Control", "no-store");
    write(response, res);
  }

  void serveEvents(const httplib::Request& req, httplib::Response& res) {
    WebRequest request = toWebRequest(req);
    WebApp::Stream stream;
    bool ran = runtime.callOnMain([&] { stream = app.openStream(request); });
    if (!ran || stopping) return plain(res, 503, localized("Brellow is shutting down."));
    if (!stream.channel) return write(stream.refused, res);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    for (const auto& [k, v] : stream.headers) res.set_header(k.c_str(), v);  // nginx passes events on at once
    auto channel = stream.channel;
    {
      // stop() sets stopping before it takes this lock. A channel inserted before stop() walks the
      // set is closed there; one inserted later finds the flag set here. Checking before the
      // insert instead would leave a gap between the two.
      std::lock_guard lock(streamsMutex);
      streams.insert(channel);
      if (stopping) channel->close();
    }
    // Shared, because the provider is called once per piece and must remember this between calls.
    auto first = std::make_shared<bool>(true);
    res.set_chunked_content_provider(
        "text/event-stream",
        [channel, first](std::size_t, httplib::DataSink& sink) {
          // Each call sends one piece: first the reconnect delay of 1000 ms, later an event, or a
          // keep-alive after 15 seconds without one.
          std::string chunk;
          if (*first) {
            *first = false;
            chunk = "retry: 1000\n\n";
          } else if (auto event = channel->next(kKeepAliveEvery)) {
            chunk = formatEvent(*event);
          } else if (channel->isClosed()) {
            // Asked only when next() had no event. Without this branch a closed channel would go
            // on sending keep-alives and hold its thread.
            sink.done();
            return true;
          } else {
            // EventSource ignores a line that starts with ':', so the page sees nothing, but a
            // failed write shows that the peer has gone.
            chunk = ": keep-alive\n\n";
          }
          return sink.write(chunk.data(), chunk.size());
        },
        [this, channel, id = stream.sessionId](bool) {
          // Runs once the answer is over, whether it was completed or broken off. The app is told
          // on the main queue, where openStream() also ran.
          channel->close();
          {
            std::lock_guard lock(streamsMutex);
            streams.erase(channel);
          }
          runtime.post([this, channel, id] { app.closeStream(id, channel); });
        });
  }
};

WebServer::WebServer(Runtime& runtime, WebApp& app, StaticFiles files, HostPolicy policy)
    : impl_(std::make_unique<Impl>(runtime, app, std::move(files), std::move(policy))) {
  auto& svr = impl_->server;
  // The handlers are stored inside impl->server, so they go when the object behind this pointer
  // goes.
  Impl* impl = impl_.get();
  svr.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  svr.set_payload_max_length(kUploadBodyLimit);
  // Small answers leave at once instead of waiting for the browser's delayed acknowledgement.
  svr.set_tcp_nodelay(true);
  // An idle connection also holds a pool thread, so it is dropped after 5 seconds.
  svr.set_keep_alive_timeout(5);
  svr.set_read_timeout(10, 0);
  svr.set_default_headers({
      {"Content-Security-Policy", contentSecurityPolicy()},
      {"X-Content-Type-Options", "nosniff"},
      // "no-referrer" would make browsers send "Origin: null" on form posts.
      {"Referrer-Policy", "same-origin"},
      {"X-Frame-Options", "DENY"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
  });
  svr.set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->screen(req, res); });
  // Routes are tried in the order they are added, so the catch-all patterns must stay last. HEAD
  // requests use the Get routes.
  svr.Get(R"(/static/.+|/favicon\.ico)",
          [impl](const httplib::Request& req, httplib::Response& res) { impl->serveStatic(req, res); });
  svr.Get("/events", [impl](const httplib::Request& req, httplib::Response& res) { impl->serveEvents(req, res); });
  svr.Get(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) { impl->serveApp(req, res); });
  svr.Post(R"(/.*)", [impl](const httplib::Request& req, httplib::Response& res) { impl->serveApp(req, res); });
  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      logLine(std::string("Web request failed: ") + e.what());
    } catch (...) {
      logLine("Web request failed");
    }
    plain(res, 500, localized("Something went wrong. Please try again."));
  });
  svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Answers that already have a text, such as those from plain(), keep it; this fills in the
    // empty ones.
    if (res.body.empty() && res.status >= 400) plain(res, res.status, localized("The request could not be answered."));
  });
}

// stop() does not wait for the thread in listen(), which must have returned before impl_ is
// destroyed.
WebServer::~WebServer() { stop(); }

int WebServer::bind(const std::string& host, int port) {
  auto& svr = impl_->server;
  if (port == 0) {
    int bound = svr.bind_to_any_port(host);
    if (bound <= 0) throw std::runtime_error("cannot listen on " + host);
    return bound;
  }
  if (!svr.bind_to_port(host, port))
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                             " (in use, or not an address here)");
  return port;
}

void WebServer::listen() { impl_->server.listen_after_bind(); }

void WebServer::stop() {
  // Must come before the loop, because serveEvents() counts on a late channel seeing the flag.
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->streamsMutex);
    for (const auto& channel : impl_->streams) channel->close();
  }
  impl_->server.stop();
}

}  // namespace brellow::web
