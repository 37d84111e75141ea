/*
 * Turns a host name and port into a listening TCP socket, raises the process's limit of open files
 * and writes peer addresses as text. The functions share no state. Opening resolves the name,
 * tries the addresses found in turn until one both binds and listens, and throws a one-line
 * message when none does.
 */
#include "server/listen_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brellow::web {
namespace {

std::string reason(int error, const std::string& host, int port) {
  const std::string where = "cannot listen on " + host + ": ";
  switch (error) {
    case EADDRINUSE:
      return where + "port " + std::to_string(port) + " is already in use (is another brellow serve running?)";
    case EADDRNOTAVAIL:
      return where + "not an address of this machine";
    case EACCES:
      return where + "port " + std::to_string(port) + " needs privileges this process does not have";
    default:
      return where + std::strerror(error);
  }
}

// The port is read back from the kernel because port 0 gets its real number only at bind. Gives 0
// when the kernel cannot tell.
int boundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

ListenSocket openListenSocket(const std::string& host, int port) {
  addrinfo hints{};  // family left zero: IPv4 or IPv6, as the name resolves
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("cannot listen on " + host + ": " + gai_strerror(rc));
  // Overwritten by each failure, so the message thrown below speaks of the last address tried.
  int error = EADDRNOTAVAIL;
  ListenSocket out;
  for (addrinfo* a = found; a && out.fd < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      error = errno;
      ::close(fd);
      continue;
    }
    out.fd = fd;
    out.port = boundPort(fd);
  }
  // Freed before the throw, which would otherwise leak the list.
  freeaddrinfo(found);
  if (out.fd < 0) throw std::runtime_error(reason(error, host, port));
  return out;
}

std::size_t raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // No limit is reported as 1048576, a plain number that callers can subtract from and compare.
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 20 : std::size_t(limit.rlim_cur);
}

// Gives an empty text for a family other than IPv4 and IPv6.
std::string numericAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    // A mapped address keeps the IPv4 one in the last 4 of its 16 bytes, hence the read from byte
    // 12.
    if (IN6_IS_ADDR_V4MAPPED(&v6))
      inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, &v6, text, sizeof text);
  }
  return text;
}

}  // namespace brellow::web
