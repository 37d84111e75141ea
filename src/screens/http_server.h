#pragma once

// The HTTP library behind a small interface of plain types. The library (cpp-httplib, with
// OpenSSL, zlib and brotli behind it) lives in a module of its own, brellow-http.so, loaded by
// the first server: linked into the program, loading it cost every command a few milliseconds.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brellow::web {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string path;
  std::string peer;                   // the client's numeric address, as the socket sees it
  HttpFields headers;                 // as sent; `header` finds one regardless of case
  HttpFields params;                  // query and form fields, decoded; empty before the body is read
  std::optional<std::string> upload;  // the "file" part of a multipart form post

  // The first value of the header, if sent.
  std::optional<std::string> header(std::string_view name) const;
  // The first value of the header, or "" when it was not sent.
  std::string headerOr(std::string_view name) const { return header(name).value_or(""); }
};

struct HttpAnswer {
  int status = 200;
  HttpFields headers;
  std::string contentType;  // empty: no body
  std::string body;
  // A stream instead of a body, under `contentType`: fills the next piece and returns true, or
  // returns false when the stream has ended. It runs on the connection's thread and may wait.
  std::function<bool(std::string& piece)> nextPiece;
  // Called once when the stream has ended, for whatever reason.
  std::function<void()> streamEnded;
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // Before the body is read: an answer ends the request here.
  virtual std::optional<HttpAnswer> screen(const HttpRequest& head) = 0;
  // GET, HEAD and POST requests that passed the screen, on one of the server's threads.
  virtual HttpAnswer answer(const HttpRequest& request) = 0;
  // The answer when `answer` threw; `what` says what went wrong, for the log.
  virtual HttpAnswer failed(const std::string& what) = 0;
  // The text of an error answer that the library made without a body (a bad request line).
  virtual std::string errorText(int status) = 0;
};

struct HttpServerOptions {
  int threads = 8;
  std::size_t bodyLimit = 0;
  int keepAliveSeconds = 5;
  int readTimeoutSeconds = 10;
  HttpFields defaultHeaders;  // sent with every answer
};

class HttpServer {
 public:
  virtual ~HttpServer() = default;
  // Binds the address; port 0 picks a free one. Returns the port, or throws std::runtime_error.
  virtual int bind(const std::string& host, int port) = 0;
  // Serves until stop(); call on a thread of its own.
  virtual void listen() = 0;
  // Any thread.
  virtual void stop() = 0;
};

// Loads the module (beside the program, or in the installed library folder) on first use. Throws
// std::runtime_error naming the module when it cannot be loaded.
std::unique_ptr<HttpServer> makeHttpServer(const HttpServerOptions& options, HttpHandler& handler);

// The module's one entry point, looked up by this name.
using MakeHttpServer = HttpServer* (*)(const HttpServerOptions& options, HttpHandler& handler);
inline constexpr const char* kMakeHttpServerSymbol = "brellow_make_http_server";

}  // namespace brellow::web
