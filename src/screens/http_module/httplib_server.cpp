// The module that holds the HTTP library. It knows nothing of Brellow beyond http_server.h: it
// translates between cpp-httplib and those plain types, and calls nothing of the program's own.

#include <httplib.h>

#include <stdexcept>

#include "screens/http_server.h"

namespace brellow::web {
namespace {

HttpFields fieldsOf(const httplib::Headers& headers) { return {headers.begin(), headers.end()}; }

HttpRequest headOf(const httplib::Request& req) {
  HttpRequest r;
  r.method = req.method;
  r.path = req.path;
  r.peer = req.remote_addr;
  r.headers = fieldsOf(req.headers);
  return r;
}

HttpRequest requestOf(const httplib::Request& req) {
  HttpRequest r = headOf(req);
  r.params.assign(req.params.begin(), req.params.end());
  // Stays unset when the form has no such part, so a missing file differs from an empty one here.
  if (req.has_file("file")) r.upload = req.get_file_value("file").content;
  return r;
}

// Takes the answer by value, because the body and the stream's functions are moved out of it. With
// an empty content type neither of them is used.
void write(HttpAnswer answer, httplib::Response& res) {
  res.status = answer.status;
  for (const auto& [k, v] : answer.headers) res.set_header(k.c_str(), v);
  if (answer.contentType.empty()) return;
  if (!answer.nextPiece) {
    res.set_content(std::move(answer.body), answer.contentType.c_str());
    return;
  }
  // Returning true lets the stream go on, and done() tells its end. A false from write, when the
  // client is gone, makes the library give up the stream.
  res.set_chunked_content_provider(
      answer.contentType,
      [next = std::move(answer.nextPiece)](std::size_t, httplib::DataSink& sink) {
        std::string piece;
        if (!next(piece)) {
          sink.done();
          return true;
        }
        return sink.write(piece.data(), piece.size());
      },
      [ended = std::move(answer.streamEnded)](bool) {
        // The library passes whether the stream succeeded; the flag is ignored, so the end is
        // reported for a broken connection too.
        if (ended) ended();
      });
}

class HttplibServer final : public HttpServer {
 public:
  HttplibServer(const HttpServerOptions& options, HttpHandler& handler) {
    const int threads = options.threads;
    // The thread count is copied, since the library calls this factory when it starts to listen
    // and the options may be gone by then. The server deletes the pool it gets.
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_.set_payload_max_length(options.bodyLimit);
    // Small answers leave at once instead of waiting for the browser's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_timeout(options.keepAliveSeconds);
    server_.set_read_timeout(options.readTimeoutSeconds, 0);
    server_.set_default_headers(httplib::Headers(options.defaultHeaders.begin(), options.defaultHeaders.end()));
    // The callbacks below keep this bare pointer, so the handler must outlive the server.
    HttpHandler* h = &handler;
    server_.set_pre_routing_handler([h](const httplib::Request& req, httplib::Response& res) {
      auto answer = h->screen(headOf(req));
      if (!answer) return httplib::Server::HandlerResponse::Unhandled;
      write(std::move(*answer), res);
      return httplib::Server::HandlerResponse::Handled;
    });
    auto serve = [h](const httplib::Request& req, httplib::Response& res) { write(h->answer(requestOf(req)), res); };
    // The library routes HEAD requests through the GET handlers too.
    server_.Get(R"(/.*)", serve);
    server_.Post(R"(/.*)", serve);
    server_.set_exception_handler([h](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
      // Stays in place for a null pointer and for a thrown value that is not a std::exception.
      std::string what = "unknown error";
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      write(h->failed(what), res);
    });
    server_.set_error_handler([h](const httplib::Request&, httplib::Response& res) {
      // The library also calls this for error answers that the handler made itself; the check for
      // an empty body keeps their text.
      if (res.body.empty() && res.status >= 400) res.set_content(h->errorText(res.status), "text/plain; charset=utf-8");
    });
  }

  int bind(const std::string& host, int port) override {
    if (port == 0) {
      int bound = server_.bind_to_any_port(host);
      if (bound <= 0) throw std::runtime_error("cannot listen on " + host);
      return bound;
    }
    if (!server_.bind_to_port(host, port))
      throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                               " (in use, or not an address here)");
    return port;
  }

  void listen() override { server_.listen_after_bind(); }
  void stop() override { server_.stop(); }

 private:
  httplib::Server server_;
};

}  // namespace
}  // namespace brellow::web

extern "C" __attribute__((visibility("default"))) brellow::web::HttpServer* brellow_make_http_server(
    const brellow::web::HttpServerOptions& options, brellow::web::HttpHandler& handler) {
  return new brellow::web::HttplibServer(options, handler);
}
