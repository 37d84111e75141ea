#include "server/web_server.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <thread>

#include "platform/log.h"
#include "platform/strings.h"
#include "server/form_fields.h"
#include "server/socket_server.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

constexpr auto kKeepAliveEvery = 15s;
constexpr auto kSettleWait = 150ms;

// Compares the whole name, so for "sid" the header "xsid=1; sid=2" gives "2". The first match
// wins, and "sid=" gives an empty string, not nullopt.
std::optional<std::string> cookieValue(const HttpRequest& req, std::string_view name) {
  std::string cookies = req.headerOr("Cookie");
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

HttpAnswer plain(int status, const std::string& message) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.body = message + "\n";
  return a;
}

bool changesSomething(const std::string& method) { return method != "GET" && method != "HEAD"; }

bool isForwarded(const HttpRequest& req) {
  return std::any_of(req.headers.begin(), req.headers.end(), [](const auto& f) { return isForwardingHeader(f.first); });
}

FetchMetadata fetchMetadata(const HttpRequest& req) {
  return {req.header("Sec-Fetch-Site"), req.header("Sec-Fetch-Mode"), req.header("Sec-Fetch-Dest")};
}

// Whether an If-None-Match header value names `etag` (or is "*").
bool matchesEtag(std::string_view header, std::string_view etag) {
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == etag || item == "*") return true;
  }
  return false;
}

// Pages and what their scripts fetch may be kept by the browser (a page with no-store, or one
// whose scripts were answered so, never enters the back/forward cache) but never by a shared
// cache, and are asked for again on every use; a download is kept nowhere.
std::string cacheRuleFor(const WebResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (name == "Content-Disposition" && value.starts_with("attachment")) return "no-store";
  return "private, no-cache";
}

bool isStaticPath(std::string_view path) {
  return path == "/favicon.ico" || (path.starts_with("/static/") && path.size() > std::string_view("/static/").size());
}

}  // namespace

struct WebServer::Impl final : HttpHandler {
  Runtime& runtime;
  WebApp& app;
  StaticFiles files;
  HostPolicy policy;
  std::optional<DeviceFiles> device;
  SyncEndpoint* sync = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> openStreams{0};
  // Last, so that it goes first: its workers and streams call back into the members above.
  std::unique_ptr<SocketServer> server;

  Impl(Runtime& r, WebApp& a, StaticFiles f, HostPolicy p, std::optional<DeviceFiles> d, SyncEndpoint* s)
      : runtime(r), app(a), files(std::move(f)), policy(std::move(p)), device(std::move(d)), sync(s) {}

  WebRequest toWebRequest(const HttpRequest& req) const {
    WebRequest w;
    w.method = req.method;
    w.path = req.path;
    for (const auto& [k, v] : req.params) w.params.emplace(k, v);
    w.sessionId = cookieValue(req, kSessionCookie);
    w.access = judgeAccess(req.headerOr("Host"), req.peer, isForwarded(req), policy);
    w.fetch = fetchMetadata(req);
    w.client = clientAddress(req.peer, req.header("X-Forwarded-For"));
    w.htmx = req.headerOr("HX-Request") == "true";
    w.secure = req.headerOr("X-Forwarded-Proto") == "https";
    w.lastEventId = req.header("Last-Event-ID");
    w.userAgent = req.headerOr("User-Agent");
    w.platformHint = req.headerOr("Sec-CH-UA-Platform");
    w.page = req.headerOr("X-Brellow-Page").substr(0, 64);
    w.shown = req.headerOr("X-Brellow-Shown").substr(0, 64);
    if (req.upload) w.upload = *req.upload;
    w.serverInstead = device && cookieValue(req, kDeviceOffCookie).has_value();
    return w;
  }

  static HttpAnswer toAnswer(WebResponse r) {
    HttpAnswer a;
    a.status = r.status;
    a.headers = std::move(r.headers);
    a.contentType = std::move(r.contentType);
    a.body = std::move(r.body);
    return a;
  }

  // The checks that need no state, before any handler or body read.
  std::optional<HttpAnswer> screen(const HttpRequest& req) override {
    const std::string host = req.headerOr("Host");
    if (judgeHost(host, policy) == HostAccess::refused)
      return plain(421, localized("This server does not answer for that host name."));
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST")
      return plain(405, localized("This address does not take that kind of request."));
    if (isForeignSubresource(fetchMetadata(req))) return plain(403, localized("Brellow answers only its own pages."));
    if (!changesSomething(req.method)) return std::nullopt;
    const auto length = req.header("Content-Length");
    if (!length) return plain(411, localized("The request must state its length."));
    std::size_t bytes = 0;
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), bytes);
    if (ec != std::errc() || end != length->data() + length->size())
      return plain(400, localized("The request must state its length."));
    if (bytes > bodyLimitFor(req.path)) return plain(413, localized("The request is too large."));
    const std::string scheme = req.headerOr("X-Forwarded-Proto") == "https" ? "https" : "http";
    // A device's own client (no browser: neither header) sends JSON, which no other site's page
    // can send here without a preflight, and none is ever granted.
    const bool deviceClient = isSyncPath(req.path) && !req.header("Origin") && !req.header("Sec-Fetch-Site") &&
                              sameAsciiWord(mediaType(req.headerOr("Content-Type")), "application/json");
    if (!deviceClient && !isSameOrigin(scheme, host, req.header("Origin"), req.header("Sec-Fetch-Site")))
      return plain(403, localized("Changes are only taken from Brellow's own pages."));
    return std::nullopt;
  }

  HttpAnswer answer(const HttpRequest& req) override {
    const bool reads = req.method != "POST";  // GET or HEAD
    if (reads && isStaticPath(req.path)) return serveStatic(req);
    if (reads && device) {
      if (req.path == kServiceWorkerPath)
        return deviceText(device->serviceWorker, "text/javascript; charset=utf-8", true);
      if (req.path.starts_with(kDevicePrefix)) {
        HttpAnswer a = serveFile(req, device->files.find(req.path.substr(kDevicePrefix.size())), kDevicePrefix);
        a.headers.emplace_back("Content-Security-Policy", deviceSecurityPolicy());
        return a;
      }
      // The shell starts the device, unless this browser cannot run it (it says so by a cookie).
      if (req.path == "/" && req.headerOr("HX-Request") != "true" && !cookieValue(req, kDeviceOffCookie))
        return deviceText(device->shell, "text/html; charset=utf-8", false);
    }
    if (reads && req.path == "/events") return serveEvents(req);
    if (sync && isSyncPath(req.path)) return serveSync(req);
    return serveApp(req);
  }

  // The cause goes to the log only; the client gets a general message.
  HttpAnswer failed(const std::string& what) override {
    logLine("Web request failed: " + what);
    return plain(500, localized("Something went wrong. Please try again."));
  }

  std::string errorText(int) override { return localized("The request could not be answered.") + "\n"; }

  // Static files are answered on the worker, without the main queue.
  HttpAnswer serveStatic(const HttpRequest& req) const {
    const auto found = req.path == "/favicon.ico" ? files.find("icons/icon-192.png")
                                                  : files.find(req.path.substr(std::string_view("/static/").size()));
    return serveFile(req, found, "/static/");
  }

  HttpAnswer serveFile(const HttpRequest& req, const StaticFiles::Found& found, std::string_view base) const {
    const StaticFile* file = found.file;
    if (!file) return plain(404, localized("There is no such file."));
    HttpAnswer a;
    if (found.match == StaticFiles::Match::outdated) {
      // A page from before the file changed: it gets the file as it is now.
      a.status = 302;
      a.headers = {{"Cache-Control", "no-cache"}, {"Location", std::string(base) + file->hashedName}};
      return a;
    }
    const bool gzipped = !file->gzipped.empty() && acceptsGzip(req.headerOr("Accept-Encoding"));
    const std::string etag = "\"" + file->hash + (gzipped ? "-gzip\"" : "\"");
    // A hashed name always means these bytes; a plain one may mean others tomorrow.
    a.headers = {{"Cache-Control",
                  found.match == StaticFiles::Match::hashed ? "public, max-age=31536000, immutable" : "no-cache"},
                 {"ETag", etag}};
    if (!file->gzipped.empty()) a.headers.emplace_back("Vary", "Accept-Encoding");
    if (matchesEtag(req.headerOr("If-None-Match"), etag)) {
      a.status = 304;
      return a;
    }
    if (gzipped) a.headers.emplace_back("Content-Encoding", "gzip");
    a.contentType = file->contentType;
    a.body = gzipped ? file->gzipped : file->body;
    return a;
  }

  HttpAnswer deviceText(const std::string& body, const char* type, bool serviceWorker) const {
    HttpAnswer a;
    a.contentType = type;
    a.body = body;
    a.headers = {{"Cache-Control", "no-cache"}, {"ETag", "\"" + device->version + "\""}};
    if (serviceWorker) {
      // Its scope is the whole app, from below /device/.
      a.headers.emplace_back("Service-Worker-Allowed", "/");
      a.headers.emplace_back("Content-Security-Policy", deviceSecurityPolicy());
    }
    return a;
  }

  // On the worker: the hub's work does not wait for the main queue, nor holds it.
  HttpAnswer serveSync(const HttpRequest& req) {
    const HostAccess access = judgeAccess(req.headerOr("Host"), req.peer, isForwarded(req), policy);
    bool signedIn = false;
    if (access == HostAccess::remote) {
      const auto session = cookieValue(req, kSessionCookie);
      if (session && !runtime.callOnMain([&] { signedIn = app.isSignedIn(session); }))
        return plain(503, localized("Brellow is shutting down."));
    }
    return sync->answer(req, access, signedIn);
  }

  HttpAnswer serveApp(const HttpRequest& req) {
    WebRequest request = toWebRequest(req);
    WebResponse response;
    bool ran = runtime.callOnMain([&] { response = app.begin(request); });
    if (!ran) return plain(503, localized("Brellow is shutting down."));
    // A change is answered once the work it set off is done (the feed and totals it moved), so
    // that its page learns of all of it from this answer; a slow build is not waited for.
    if (response.settleFirst) {
      const auto until = std::chrono::steady_clock::now() + kSettleWait;
      bool settled = false;
      while (ran && !settled && !stopping && std::chrono::steady_clock::now() < until) {
        ran = runtime.callOnMain([&] { settled = app.isSettled(response); });
        if (!settled) std::this_thread::sleep_for(2ms);
      }
    }
    ran = runtime.callOnMain([&] { app.end(request, response); });
    if (!ran) return plain(503, localized("Brellow is shutting down."));
    response.headers.insert(response.headers.begin(),
                            {{"Cache-Control", cacheRuleFor(response)}, {"Vary", "Cookie, HX-Request"}});
    return toAnswer(std::move(response));
  }

  HttpAnswer serveEvents(const HttpRequest& req) {
    // Counted before the main queue sees it, so that a flood of streams costs no model.
    if (openStreams.fetch_add(1) >= WebServer::kMaxStreams) {
      openStreams.fetch_sub(1);
      HttpAnswer busy = plain(503, localized("Too many pages are open. Close some and try again."));
      busy.headers.emplace_back("Retry-After", "5");
      return busy;
    }
    WebRequest request = toWebRequest(req);
    WebApp::Stream stream;
    bool ran = runtime.callOnMain([&] { stream = app.openStream(request); });
    if (!ran || stopping || !stream.channel) {
      openStreams.fetch_sub(1);
      if (stream.channel) runtime.post([this, stream] { app.closeStream(stream.sessionId, stream.channel); });
      if (!ran || stopping) return plain(503, localized("Brellow is shutting down."));
      if (stream.reloadPage) {
        // One event, then the end: the page's script loads the page again.
        HttpAnswer reload;
        reload.headers = {{"Cache-Control", "no-store"}};
        reload.contentType = "text/event-stream";
        reload.body = "retry: 5000\nevent: reload\ndata: session\n\n";
        return reload;
      }
      return toAnswer(std::move(stream.refused));
    }
    HttpAnswer a;
    // Not no-store, which would keep the page out of the back/forward cache; nginx passes events
    // on at once.
    a.headers = {{"Cache-Control", "private, no-cache"}, {"X-Accel-Buffering", "no"}};
    for (auto& header : stream.headers) a.headers.push_back(std::move(header));
    a.contentType = "text/event-stream";
    a.streamKeepAlive = ": keep-alive\n\n";
    auto channel = stream.channel;
    a.streamOpened = [channel](const std::shared_ptr<StreamSink>& sink) {
      sink->send("retry: 1000\n\n");
      channel->connect([sink](const StreamEvent& e) { return sink->send(formatEvent(e)); }, [sink] { sink->close(); });
    };
    a.streamEnded = [this, channel, id = stream.sessionId] {
      openStreams.fetch_sub(1);
      channel->close();
      runtime.post([this, channel, id] { app.closeStream(id, channel); });
    };
    return a;
  }
};

WebServer::WebServer(Runtime& runtime, WebApp& app, StaticFiles files, HostPolicy policy,
                     std::optional<DeviceFiles> device, SyncEndpoint* sync)
    : impl_(std::make_unique<Impl>(runtime, app, std::move(files), std::move(policy), std::move(device), sync)) {
  SocketServerOptions options{
      .workers = kWorkers,
      .bodyLimit = std::max(kUploadBodyLimit, kSyncBodyLimit),
      .streamKeepAliveEvery = kKeepAliveEvery,
      .defaultHeaders =
          {
              {"Content-Security-Policy", contentSecurityPolicy()},
              {"X-Content-Type-Options", "nosniff"},
              // "no-referrer" would make browsers send "Origin: null" on form posts.
              {"Referrer-Policy", "same-origin"},
              {"X-Frame-Options", "DENY"},
              {"Cross-Origin-Opener-Policy", "same-origin"},
              {"Cross-Origin-Resource-Policy", "same-origin"},
          },
  };
  impl_->server = std::make_unique<SocketServer>(std::move(options), *impl_);
}

WebServer::~WebServer() { stop(); }

int WebServer::bind(const std::string& host, int port) { return impl_->server->bind(host, port); }

void WebServer::listen() { impl_->server->listen(); }

void WebServer::stop() {
  // Set before the socket server stops, so that a stream being opened meanwhile is turned down in
  // serveEvents().
  impl_->stopping = true;
  impl_->server->stop();
}

}  // namespace brellow::web
