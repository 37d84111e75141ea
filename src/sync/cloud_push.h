#pragma once

// Sends outbox rows to the cloud database: one transaction per batch, whole saves (change sets)
// at a time. A change set the device already sent is not applied again, so a retried batch
// applies once; one that conflicts with what another device wrote is refused as a whole, and one
// that makes a record the cloud already holds applies without that record and its balance changes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"

namespace brellow {

// The channel a push notifies at its commit.
inline constexpr const char* kCloudChannel = "brellow_changes";

struct PushResult {
  std::size_t pushed = 0;  // rows of the change sets the cloud took
  // The records of refused change sets, and those of a change set that applied only in part:
  // this device takes the cloud's version of them again.
  std::vector<std::pair<RecordType, std::int64_t>> refused;
  // The deletions among them, which this device makes again on the cloud's version: a deletion
  // wins over a concurrent change.
  std::vector<std::pair<RecordType, std::int64_t>> refusedDeletions;
};

// `schemas` is indexed by record type. Throws PgError; then nothing of the batch was applied.
PushResult pushChanges(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
                       const std::vector<OutboxRow>& rows);

}  // namespace brellow
