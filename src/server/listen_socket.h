#pragma once

// The listening socket and the process limits a server of many connections needs.

#include <sys/socket.h>

#include <cstddef>
#include <string>

namespace brellow::web {

struct ListenSocket {
  int fd = -1;
  int port = 0;  // the one bound: port 0 picks a free one
};

// A non-blocking TCP socket listening on host:port (a numeric address or a name such as
// localhost). SO_REUSEADDR lets a restarted server take its port while the old connections linger,
// but never SO_REUSEPORT: a second server on a port in use must fail, not share the port and
// split the requests. Throws std::runtime_error with one line that says why.
ListenSocket openListenSocket(const std::string& host, int port);

// Raises the soft limit of open files to the hard one; returns the soft limit in force.
std::size_t raiseOpenFileLimit();

// The numeric text of a peer's address; an IPv4 address mapped into IPv6 reads as IPv4.
std::string numericAddress(const sockaddr_storage& address);

}  // namespace brellow::web
