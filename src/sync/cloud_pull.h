#pragma once

// Reads the other devices' changes from the cloud database and applies them to the local store.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"

namespace brellow {

// A record as the cloud holds it; `values` in field order, as stored values.
struct CloudRow {
  RecordType type = RecordType::currency;
  std::int64_t key = 0;
  bool deleted = false;
  std::vector<SqlValue> values;
};

struct FeedPage {
  std::vector<CloudRow> rows;
  std::string fence;  // the next cursor
};

// The feed's first cursor.
inline constexpr const char* kFeedStart = "0";

// Every row written by a transaction from `cursor` up to the fence, which lies below every
// transaction still running, so no commit is ever skipped. Throws PgError.
FeedPage readFeed(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& cursor);

// The cloud's version of these records; a record the cloud does not hold comes back deleted.
std::vector<CloudRow> readRecords(PgConnection& pg, const std::vector<const RecordSchema*>& schemas,
                                  const std::vector<std::pair<RecordType, std::int64_t>>& keys);

// Applies the rows in one save of a fresh context that sends nothing back. Fields this device
// changed and has not sent yet keep their local values; an additive field (a balance) becomes
// the cloud's value plus the changes still waiting in the outbox. `willChange` is called before
// the save when anything differs. Returns the number of records that changed. Throws StoreError.
std::size_t applyCloudRows(Container& container, const std::vector<CloudRow>& rows,
                           const std::function<void()>& willChange);

}  // namespace brellow
