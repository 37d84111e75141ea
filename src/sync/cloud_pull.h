#pragma once

// Reads the other devices' changes from the cloud database and applies them to the local store.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"
#include "sync/change_rules.h"
#include "sync/cloud_hub.h"

namespace brellow {

// Every row written by a commit after `cursor` up to the fence, the last commit the snapshot
// holds. Pushes take their commit numbers one after another under a lock, so a commit still
// running has a number above every one the snapshot holds, and none is ever skipped; nothing
// else moves the fence. Paged as CloudHub::feed says. Throws PgError.
CloudFeedPage readFeed(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& cursor,
                       const std::optional<FeedPosition>& after = std::nullopt, std::size_t limit = kWholeFeed);

// Sorts the rows of a page read from every table into feed order and keeps the first `limit`,
// setting `next` when more were read.
void cutPage(CloudFeedPage& page, std::size_t limit);

// The cloud's rows of these records; a record the cloud does not hold has none (it is not a
// deletion: see Retake).
std::vector<CloudRow> readRecords(PgConnection& pg, const std::vector<const RecordSchema*>& schemas,
                                  const std::vector<RecordRef>& keys);

// A record this device takes from the cloud again, after the cloud did not take its change, and
// what that change was, to undo it here when the cloud holds no row of the record.
struct Retake {
  RecordRef record;
  std::optional<ChangeOp> op;  // none: the change applied, the record differs in a link only
  std::optional<std::map<std::string, SqlValue>> read;
  std::map<std::string, double> add;
};

struct RefusedRow {
  RecordRef record;
  std::string why;
};

struct PullOutcome {
  std::size_t changed = 0;          // records that changed here
  std::vector<RefusedRow> refused;  // rows not taken: they break the rules every stored value keeps
  std::vector<RecordRef> taken;     // rows taken (refused earlier or not)
  std::vector<RecordRef> resend;    // records the cloud has lost, sent again whole
};

// Applies the rows in one save of a fresh context that sends nothing back, reading this
// device's own state inside that save's transaction. Fields this device changed and has not sent
// yet keep their local values; an additive field (a balance) becomes the cloud's value plus the
// changes still waiting in the outbox. A row that breaks the rules, or links to a record that is
// neither here nor in the rows, is refused and the rest goes on. A retaken record the cloud holds
// no row of loses this device's change (a record it made goes; a change of a guarded record goes
// back to what it was made from, a balance change is taken back) and is sent again whole unless it
// went. `willChange` is called before anything is written. Throws StoreError.
PullOutcome applyCloudRows(Container& container, const std::vector<CloudRow>& rows, const std::vector<Retake>& retaken,
                           const std::function<void()>& willChange);

}  // namespace brellow
