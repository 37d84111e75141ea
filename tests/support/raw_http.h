#pragma once

// A raw HTTP/1.1 client on one loopback connection, for tests that decide every byte a client
// sends and when: slow clients, malformed heads, pipelining, event streams.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brellow::test {

using RawFields = std::vector<std::pair<std::string, std::string>>;

struct RawAnswer {
  int status = 0;  // 0: no answer came
  RawFields headers;
  std::string body;
  // The first value of the field regardless of case, or "".
  std::string header(std::string_view name) const;
  // "brellow_session=ID" from Set-Cookie.
  std::string cookie() const;
};

// The bytes of a request. Host is 127.0.0.1:PORT unless `fields` name one; a body, or any POST,
// gets its Content-Length.
std::string requestText(std::string_view method, std::string_view target, int port, const RawFields& fields = {},
                        std::string_view body = {});

class RawConnection {
 public:
  // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  RawConnection& operator=(RawConnection&& other) noexcept;

  // False when the connection is gone.
  bool send(std::string_view bytes);
  void shutdownWrite();

  // The next answer (its body by Content-Length, chunks or the connection's end); an answer with
  // status 0 when none came whole within `timeout`. A HEAD's answer: `bodyless`.
  RawAnswer readAnswer(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool bodyless = false);
  // The next answer's status line and fields only; the body stays to be read.
  RawAnswer readHead(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Everything received until it holds `marker` (true) or `timeout` passed or the connection
  // closed (false); what came is in received().
  bool readUntil(std::string_view marker, std::chrono::milliseconds timeout);
  const std::string& received() const { return buffer_; }
  // Whether the server closes the connection within `timeout` (what it sends is read away).
  bool closedWithin(std::chrono::milliseconds timeout);

 private:
  // Reads once, waiting up to `timeout`; false when closed or nothing came.
  bool fill(std::chrono::steady_clock::time_point until);

  int fd_ = -1;
  bool closed_ = false;
  std::string buffer_;
};

// One request on a new connection, and its answer.
RawAnswer roundTrip(int port, std::string_view request, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace brellow::test
