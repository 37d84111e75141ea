#pragma once

// The sync endpoint of `brellow serve` (/sync/...): devices push their change sets and pull the
// feed over HTTP with JSON, as the mirror does with the database (docs/sync.md, "The sync
// endpoint"). The hub behind it is the PostgreSQL database when one is configured, else the
// server's own hub file; either takes change sets by the same rules. Runs on the server's workers.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "screens/request_rules.h"
#include "server/http_message.h"
#include "sync/cloud_hub.h"
#include "sync/device_registry.h"

namespace brellow::web {

inline constexpr std::string_view kSyncPathPrefix = "/sync/";
inline bool isSyncPath(std::string_view path) { return path.starts_with(kSyncPathPrefix); }
// Rows of one page of the feed, and records of one request.
inline constexpr std::size_t kFeedPageRows = 5000;

// Requests a device may make: a burst, then a steady rate.
struct SyncBudget {
  double burst = 600;
  double perSecond = 20;
  double registrationsPerMinute = 20;  // by client address
};

class SyncEndpoint {
 public:
  struct Setup {
    // Made on the first request that needs it (a server's hub file, and its own store's mirror
    // of it, come with the first device); throws CloudError when there is none.
    std::function<CloudHubPtr()> hub;
    std::shared_ptr<DeviceRegistry> devices;
    std::vector<const RecordSchema*> schemas;
    // The token remote devices send as "Authorization: Bearer ..."; none: only local access.
    std::optional<std::string> accessToken;
    SyncBudget budget;
  };
  explicit SyncEndpoint(Setup setup);

  // `access` is the request's Host verdict; `signedIn` whether it carries a browser session
  // signed in with the token.
  HttpAnswer answer(const HttpRequest& request, HostAccess access, bool signedIn);

 private:
  struct Bucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point at;
  };
  bool spend(std::map<std::string, Bucket>& buckets, const std::string& who, double burst, double perSecond);
  HttpAnswer route(const HttpRequest& request, const std::string& device);
  CloudHubPtr hub();

  Setup setup_;
  std::mutex mutex_;
  CloudHubPtr hub_;
  std::map<std::string, Bucket> requests_, registrations_;
};

}  // namespace brellow::web
