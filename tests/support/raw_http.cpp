/*
 * Sends request bytes exactly as given and parses answers out of one buffer per connection. Reads
 * from the socket append to that buffer, and the parsers erase only what they consumed, so
 * pipelined answers or early body bytes wait there for the next call. Each wait turns its timeout
 * into a fixed deadline, so a peer that trickles bytes cannot extend it.
 */
#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace brellow::test {
namespace {

using Clock = std::chrono::steady_clock;

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, hence the casts to unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string RawAnswer::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameWord(k, name)) return v;
  return "";
}

std::string RawAnswer::cookie() const {
  const std::string c = header("Set-Cookie");
  // Keeps "name=value" and drops attributes such as "; Path=/"; without a semicolon the whole
  // value stays.
  return c.substr(0, c.find(';'));
}

std::string requestText(std::string_view method, std::string_view target, int port, const RawFields& fields,
                        std::string_view body) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  const bool hasHost =
      std::any_of(fields.begin(), fields.end(), [](const auto& f) { return sameWord(f.first, "Host"); });
  if (!hasHost) out += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Fields go out verbatim and in order, so a test can send repeated or malformed ones.
  for (const auto& [k, v] : fields) out += k + ": " + v + "\r\n";
  if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(port));
  // The destructor does not run when a constructor throws, so the socket is closed here by hand.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  // Turns off Nagle's algorithm, so small pieces are not held back while earlier ones await
  // acknowledgement.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_), buffer_(std::move(other.buffer_)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    closed_ = other.closed_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a broken connection an error return; otherwise SIGPIPE could end the test
    // process. A send may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

// Ends only the sending direction; answers can still be read.
void RawConnection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

bool RawConnection::fill(Clock::time_point until) {
  if (closed_) return false;
  // Rounding down to whole milliseconds can end the poll just before the deadline. Callers
  // therefore treat false as final only when the connection is closed or the deadline has passed.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, int(std::max<long long>(left, 0))) <= 0) return false;
  char chunk[64 * 1024];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  // End of stream and a receive error both count as closed; bytes already buffered remain
  // readable.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, std::size_t(n));
  return true;
}

RawAnswer RawConnection::readHead(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(until) && (closed_ || Clock::now() >= until)) return {};
  RawAnswer a;
  // A view into the buffer: the fields must be copied out before the erase below. It excludes the
  // blank line, so the last field has no line end of its own.
  std::string_view head(buffer_.data(), end);
  auto line = [&] {
    auto lf = head.find("\r\n");
    std::string_view l = head.substr(0, lf);
    head = lf == std::string_view::npos ? std::string_view() : head.substr(lf + 2);
    return l;
  };
  const std::string_view status = line();
  // "HTTP/1.1 " is 9 characters, so the code sits at 9 to 11; a shorter line leaves status 0.
  if (status.size() >= 12) a.status = std::stoi(std::string(status.substr(9, 3)));
  while (!head.empty()) {
    const std::string_view field = line();
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    a.headers.emplace_back(field.substr(0, colon), value);
  }
  buffer_.erase(0, end + 4);
  return a;
}

RawAnswer RawConnection::readAnswer(std::chrono::milliseconds timeout, bool bodyless) {
  const auto until = Clock::now() + timeout;
  RawAnswer a = readHead(timeout);
  // These answers carry no body. Without this return, one lacking a length would wait for the
  // connection to close. An interim 1xx counts as an answer, and the next call reads the one after
  // it.
  if (a.status == 0 || bodyless || a.status == 204 || a.status == 304 || a.status < 200) return a;
  auto waitFor = [&](std::size_t bytes) {
    while (buffer_.size() < bytes)
      if (!fill(until) && (closed_ || Clock::now() >= until)) return false;
    return true;
  };
  if (const std::string length = a.header("Content-Length"); !length.empty()) {
    const std::size_t n = std::stoul(length);
    if (!waitFor(n)) return {};
    a.body = buffer_.substr(0, n);
    buffer_.erase(0, n);
  } else if (sameWord(a.header("Transfer-Encoding"), "chunked")) {
    for (;;) {
      std::size_t lf;
      while ((lf = buffer_.find("\r\n")) == std::string::npos)
        if (!fill(until) && (closed_ || Clock::now() >= until)) return {};
      const std::size_t size = std::stoul(buffer_.substr(0, lf), nullptr, 16);
      // Size line, its line end, data and closing line end must all be there: "5\r\nhello\r\n"
      // needs 1 + 2 + 5 + 2 = 10 bytes.
      if (!waitFor(lf + 2 + size + 2)) return {};
      a.body += buffer_.substr(lf + 2, size);
      buffer_.erase(0, lf + 2 + size + 2);
      if (size == 0) break;
    }
  } else {
    while (!closed_ && Clock::now() < until) fill(until);
    // Without a length or chunks only the close marks the body's end, so a connection still open
    // at the deadline gives no answer.
    if (!closed_) return {};
    a.body = std::move(buffer_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    buffer_.clear();
  }
  return a;
}

// Nothing is consumed: a marker already in the buffer matches at once, also on a repeated call.
bool RawConnection::readUntil(std::string_view marker, std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (buffer_.find(marker) == std::string::npos)
    if (!fill(until) && (closed_ || Clock::now() >= until)) return false;
  return true;
}

bool RawConnection::closedWithin(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (!closed_ && Clock::now() < until) fill(until);
  return closed_;
}

RawAnswer roundTrip(int port, std::string_view request, std::chrono::milliseconds timeout) {
  RawConnection c(port);
  if (!c.send(request)) return {};
  return c.readAnswer(timeout);
}

}  // namespace brellow::test
