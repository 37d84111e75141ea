/*
 * Keeps a failure count and a blocking time per client, which waitBefore reads, failed raises and
 * succeeded removes. Time alone does not lower a count.
 */
#include "screens/login_throttle.h"

#include <algorithm>

namespace brellow::web {

std::chrono::seconds LoginThrottle::waitBefore(std::string_view client, Date now) const {
  auto it = clients_.find(client);
  if (it == clients_.end() || now >= it->second.blockedUntil) return std::chrono::seconds(0);
  // Rounded up, so a remaining 0.2 seconds is reported as 1 and not as zero, which would mean no
  // wait.
  return std::chrono::ceil<std::chrono::seconds>(it->second.blockedUntil - now);
}

void LoginThrottle::failed(std::string_view client, Date now) {
  auto it = clients_.find(client);
  if (it == clients_.end()) {
    if (clients_.size() >= kMaxClients) {
      auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailure < b.second.lastFailure;
      });
      clients_.erase(oldest);
    }
    it = clients_.emplace(std::string(client), Client{}).first;
  }
  Client& c = it->second;
  c.lastFailure = now;
  ++c.failures;
  if (c.failures < kFreeAttempts) return;
  // The third failure waits 2 s, the fourth 4 s, the tenth 256 s, and the eleventh's 512 s is cut
  // to 300. Capping the doublings keeps the shift within int.
  const int doublings = std::min(c.failures - kFreeAttempts, 16);
  auto wait = std::min<std::chrono::seconds>(kFirstWait * (1 << doublings), kMaxWait);
  c.blockedUntil = now + wait;
}

void LoginThrottle::succeeded(std::string_view client) {
  if (auto it = clients_.find(client); it != clients_.end()) clients_.erase(it);
}

}  // namespace brellow::web
