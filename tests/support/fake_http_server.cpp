/*
 * Answers HTTP requests on a loopback port from one background thread. The constructor listens
 * before it starts that thread, so clients can connect as soon as it returns. The thread takes a
 * connection, reads to the end of the request's head, records the target, asks the handler for a
 * reply and sends it. The recorded targets are shared with the test's thread under the mutex, and
 * the destructor stops the thread through an atomic flag.
 */
#include "support/fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace brellow::test {
namespace {

int listenOnLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool waitReadable(int fd, int millis) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, millis) > 0;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = listenOnLoopback(port_);
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  stopping_ = true;
  // After the join nothing else touches heldOpen_ or the listening socket, so they can be closed
  // without the lock.
  thread_.join();
  for (int fd : heldOpen_) ::close(fd);
  ::close(listenFd_);
}

std::vector<std::string> FakeHttpServer::targets() const {
  std::lock_guard lock(mutex_);
  return targets_;
}

FakeHttpServer::Handler FakeHttpServer::always(std::string body, int status) {
  return [body = std::move(body), status](const std::string&) { return Reply{status, body, false}; };
}

void FakeHttpServer::serve() {
  while (!stopping_) {
    // The short wait brings the loop back to stopping_ about every 20 ms; a blocking accept would
    // keep the destructor's join waiting.
    if (!waitReadable(listenFd_, 20)) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd >= 0) handle(fd);
  }
}

void FakeHttpServer::handle(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
    if (!waitReadable(fd, 20)) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // "GET /path?query HTTP/1.1"
  auto first = request.find(' ');
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
  // "/a". A request line with fewer than two spaces gives an empty target.
  auto second = request.find(' ', first == std::string::npos ? 0 : first + 1);
  std::string target = first == std::string::npos || second == std::string::npos
                           ? std::string()
                           : request.substr(first + 1, second - first - 1);
  {
    std::lock_guard lock(mutex_);
    targets_.push_back(target);
  }
  // Runs on the server's thread with the lock released, so a handler may call targets() and finds
  // this request already there.
  Reply reply = handler_(target);
  if (reply.silent) {
    // The socket stays open until the destructor, so the client sees silence rather than a closed
    // connection.
    heldOpen_.push_back(fd);
    return;
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(reply.body.size()) +
                         (reply.location.empty() ? "" : "\r\nLocation: " + reply.location) +
                         "\r\nConnection: close\r\n\r\n" + reply.body;
  std::size_t sent = 0;
  while (sent < response.size()) {
    // send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has gone
    // into an error return; SIGPIPE would by default end the test process.
    ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

int unusedPort() {
  int port = 0;
  int fd = listenOnLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace brellow::test
