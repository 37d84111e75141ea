/*
 * Counts failed logins in a row and turns them into a time before which no attempt may go ahead.
 */
#include "screens/login_throttle.h"

#include <algorithm>

namespace brellow::web {

std::chrono::seconds LoginThrottle::waitBefore(Date now) const {
  if (now >= blockedUntil_) return std::chrono::seconds(0);
  // Rounded up, so a remainder of 0.2 s is reported as 1 and not as free to go.
  return std::chrono::ceil<std::chrono::seconds>(blockedUntil_ - now);
}

void LoginThrottle::failed(Date now) {
  ++failures_;
  if (failures_ < kFreeAttempts) return;
  // The third failure waits 2 s, the fourth 4 s, the tenth 256 s; from the eleventh the 300 s cap
  // holds. The limit of 16 keeps the shift within an int.
  const int doublings = std::min(failures_ - kFreeAttempts, 16);
  auto wait = std::min<std::chrono::seconds>(kFirstWait * (1 << doublings), kMaxWait);
  blockedUntil_ = now + wait;
}

void LoginThrottle::succeeded() {
  failures_ = 0;
  blockedUntil_ = Date{};
}

}  // namespace brellow::web
