#pragma once

// The hub of a `brellow serve` without a PostgreSQL database: a file of its own in the data
// folder (hub.sqlite) holding what the cloud database holds — every record's row as the hub took
// it, with the commit that wrote it last and its tombstone, every change set taken with its
// answer, every device's last number — and taking change sets by the same code (hub_push.h). The
// server's own store is one device of it, as every other.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/sqlite.h"
#include "sync/cloud_hub.h"

namespace brellow {

inline constexpr const char* kHubFileName = "hub.sqlite";

class StoreHub final : public CloudHub {
 public:
  // Opens the file, made when missing. Throws StoreError.
  StoreHub(const std::filesystem::path& file, std::vector<const RecordSchema*> schemas);
  ~StoreHub() override;

  HubName name() const override { return {"this server", "hub.sqlite"}; }
  std::int64_t lastChangeSetSent(const std::string& device) override;
  PushResult push(const std::string& device, const std::vector<OutboxRow>& rows) override;
  CloudFeedPage feed(const std::string& cursor, const std::optional<FeedPosition>& after, std::size_t limit) override;
  std::vector<CloudRow> records(const std::vector<RecordRef>& keys) override;
  std::size_t liveRecords(RecordType type, std::size_t limit) override;
  bool waitForChange(int timeoutMs, const std::string& me) override;
  std::int64_t headCommit() override;

 private:
  template <typename Work>
  auto guarded(Work work);

  std::vector<const RecordSchema*> schemas_;
  std::mutex mutex_;
  std::unique_ptr<SqlConnection> db_;
  std::condition_variable committed_;
  std::int64_t heard_ = -1;  // the last commit waitForChange looked at
};

// A row of the hub file as a cloud row (its fields by name, as the outbox writes them). Throws StoreError.
CloudRow hubRow(const RecordSchema& schema, std::int64_t key, std::int64_t seq, bool deleted, std::string_view fields);

}  // namespace brellow
