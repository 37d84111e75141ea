#pragma once

// Slows down guessing of the access token: after a few failed logins in a row from one client
// address, every further attempt from it waits, twice as long each time, up to a cap. Each
// address has its own count, so that someone else's wrong tries never lock the owner out; a
// right token is let in whatever the count (see WebApp::login).

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "platform/date.h"

namespace brellow::web {

class LoginThrottle {
 public:
  static constexpr int kFreeAttempts = 3;
  static constexpr std::chrono::seconds kFirstWait{2};
  static constexpr std::chrono::seconds kMaxWait{300};
  // Addresses remembered at once; beyond, the one whose last failure is oldest is forgotten.
  static constexpr std::size_t kMaxClients = 4096;

  // How long a login attempt from `client` at `now` must still wait; zero when it may go ahead.
  std::chrono::seconds waitBefore(std::string_view client, Date now) const;
  void failed(std::string_view client, Date now);
  void succeeded(std::string_view client);
  std::size_t clientCount() const { return clients_.size(); }

 private:
  struct Client {
    int failures = 0;
    Date blockedUntil{};
    Date lastFailure{};
  };
  std::map<std::string, Client, std::less<>> clients_;
};

}  // namespace brellow::web
