#pragma once

// The cloud's side of the mirror, wherever its rows live: the PostgreSQL database (pg_hub.h),
// the hub file of a `brellow serve` without one (store_hub.h), or such a server over HTTP
// (http_hub.h). A device's mirror (cloud_mirror.h) does the same rounds against any of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/object_store.h"
#include "sync/change_rules.h"
#include "sync/cloud_events.h"
#include "sync/hub_push.h"

namespace brellow {

// The feed's first cursor.
inline constexpr const char* kFeedStart = "0";

// A feed read in one page.
inline constexpr std::size_t kWholeFeed = static_cast<std::size_t>(-1);

// A place in the feed's order: commit, then record type, then key.
struct FeedPosition {
  std::int64_t seq = 0;
  int type = 0;
  std::int64_t key = 0;
  auto operator<=>(const FeedPosition&) const = default;
};

inline FeedPosition feedPosition(const CloudRow& row) { return {row.seq, static_cast<int>(row.type), row.key}; }

struct CloudFeedPage {
  std::vector<CloudRow> rows;  // in feed order
  std::string fence;           // the next cursor, once no page follows
  // Set when more rows follow: ask again from here (with the same cursor).
  std::optional<FeedPosition> next;
};

// Where a hub is, for `sync status` and messages: never a credential.
struct HubName {
  std::string host;
  std::string database;
};

class CloudHub {
 public:
  virtual ~CloudHub() = default;
  virtual HubName name() const = 0;
  // The highest change set number the hub took from the device; 0 when it never sent one.
  virtual std::int64_t lastChangeSetSent(const std::string& device) = 0;
  // One batch of whole change sets, oldest first, in one transaction: all of it or none.
  virtual PushResult push(const std::string& device, const std::vector<OutboxRow>& rows) = 0;
  // Rows written by a commit after `cursor` up to the fence (the last commit the hub had given when
  // it read), in feed order, from after `after`, at most `limit`. Rows a later commit writes again
  // move on in the order; a caller that reads on from `next` and keeps the last version of each
  // record misses none.
  virtual CloudFeedPage feed(const std::string& cursor, const std::optional<FeedPosition>& after,
                             std::size_t limit) = 0;
  // The hub's rows of these records; a record it does not hold has none.
  virtual std::vector<CloudRow> records(const std::vector<RecordRef>& keys) = 0;
  // How many records of the type the hub holds that are not deleted, at most `limit`.
  virtual std::size_t liveRecords(RecordType type, std::size_t limit) = 0;
  // The last commit number the hub gave.
  virtual std::int64_t headCommit() = 0;
  // Waits up to `timeoutMs` for a commit of another device than `me`; true when one came.
  virtual bool waitForChange(int timeoutMs, const std::string& me) = 0;
  // After a failure: what the hub holds open (a connection) is made again next time.
  virtual void drop() {}
};

// One hub serves a server's endpoint and its own store's mirror alike.
using CloudHubPtr = std::shared_ptr<CloudHub>;

}  // namespace brellow
