#pragma once

// A `brellow serve` as this device's hub, over its sync endpoint (docs/sync.md, "The sync
// endpoint"). The device registers on first use under its id with a key it draws itself, kept
// in the store's Meta; the server binds the id to that key. Beyond the server's loopback every
// request carries the access token. Neither key nor token is ever logged or shown.

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/http_client.h"
#include "platform/settings.h"
#include "sync/cloud_hub.h"

namespace brellow {

class HttpHub final : public CloudHub {
 public:
  // Rows per page of the feed, and the size a push batch aims to stay under.
  static constexpr std::size_t kPageRows = 5000;
  static constexpr std::size_t kPushBytes = 8 * 1024 * 1024;

  // `name` names this device in the server's list of devices.
  HttpHub(CloudSettings settings, Container& container, std::string name);

  HubName name() const override { return {settings_.host, "hub"}; }
  std::int64_t lastChangeSetSent(const std::string& device) override;
  PushResult push(const std::string& device, const std::vector<OutboxRow>& rows) override;
  CloudFeedPage feed(const std::string& cursor, const std::optional<FeedPosition>& after, std::size_t limit) override;
  std::vector<CloudRow> records(const std::vector<RecordRef>& keys) override;
  std::size_t liveRecords(RecordType type, std::size_t limit) override;
  std::int64_t headCommit() override;
  bool waitForChange(int timeoutMs, const std::string& me) override;

 private:
  // One request to the endpoint; a transport failure or an error answer throws CloudError with
  // the server's reason.
  nlohmann::json call(const std::string& method, const std::string& path, const nlohmann::json& body,
                      bool registering = false);
  void ensureRegistered();
  CloudFeedPage onePage(const std::string& cursor, const std::optional<FeedPosition>& after);

  CloudSettings settings_;
  Container& container_;
  std::string name_;
  std::vector<const RecordSchema*> schemas_;
  std::mutex mutex_;
  std::int64_t heard_ = -1;  // the last fence this device read
  std::chrono::steady_clock::time_point lastAsked_{};
};

}  // namespace brellow
