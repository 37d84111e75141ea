#pragma once

// The hub in a PostgreSQL database (the "CD_" tables of cloud_schema.h), over one connection
// made on first use and again after a failure. One caller at a time.

#include <memory>
#include <mutex>

#include "platform/pg.h"
#include "platform/settings.h"
#include "sync/cloud_hub.h"

namespace brellow {

class PgHub final : public CloudHub {
 public:
  // `schemas` indexed by record type; the tables are made or brought up to date on connecting.
  PgHub(CloudSettings settings, std::vector<const RecordSchema*> schemas);

  HubName name() const override { return {settings_.host, settings_.database}; }
  std::int64_t lastChangeSetSent(const std::string& device) override;
  PushResult push(const std::string& device, const std::vector<OutboxRow>& rows) override;
  CloudFeedPage feed(const std::string& cursor, const std::optional<FeedPosition>& after, std::size_t limit) override;
  std::vector<CloudRow> records(const std::vector<RecordRef>& keys) override;
  std::size_t liveRecords(RecordType type, std::size_t limit) override;
  std::int64_t headCommit() override;
  bool waitForChange(int timeoutMs, const std::string& me) override;
  void drop() override;

 private:
  PgConnection& connection();
  // Runs `work` on the connection; a failure drops it and is thrown as CloudError.
  template <typename Work>
  auto guarded(Work work);

  CloudSettings settings_;
  std::vector<const RecordSchema*> schemas_;
  std::recursive_mutex mutex_;
  std::unique_ptr<PgConnection> pg_;
  bool listening_ = false;
};

}  // namespace brellow
