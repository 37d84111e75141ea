#pragma once

// Slows down guessing of the access token: after a few failed logins in a row every further
// attempt waits, twice as long each time, up to a cap. One throttle for all clients: behind a
// proxy they all share one address, and the one user rarely mistypes.

#include <chrono>

#include "platform/date.h"

namespace brellow::web {

class LoginThrottle {
 public:
  static constexpr int kFreeAttempts = 3;
  static constexpr std::chrono::seconds kFirstWait{2};
  static constexpr std::chrono::seconds kMaxWait{300};

  // How long a login attempt at `now` must still wait; zero when it may go ahead.
  std::chrono::seconds waitBefore(Date now) const;
  void failed(Date now);
  void succeeded();

 private:
  int failures_ = 0;
  Date blockedUntil_{};
};

}  // namespace brellow::web
