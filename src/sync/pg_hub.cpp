/*
 * Runs each hub call as work on one PostgreSQL connection, under a lock held for the whole call.
 * connection() opens and prepares the session when there is none, and guarded drops it on any
 * exception, so the next call starts with a fresh one. Pushes and feed reads are left to the push
 * and pull functions; the small counts and the wait for notifications are done here.
 */
#include "sync/pg_hub.h"

#include <poll.h>

#include "sync/cloud_events.h"
#include "sync/cloud_pull.h"
#include "sync/cloud_push.h"
#include "sync/cloud_schema.h"

namespace brellow {

PgHub::PgHub(CloudSettings settings, std::vector<const RecordSchema*> schemas)
    : settings_(std::move(settings)), schemas_(std::move(schemas)) {}

PgConnection& PgHub::connection() {
  if (!pg_) {
    auto pg = std::make_unique<PgConnection>(settings_.connection.reveal());
    // A server or another device's session that stopped answering must not hold a round for
    // ever, nor this session, stopped in a transaction, everyone else's.
    for (const char* setting : {"statement_timeout", "idle_in_transaction_session_timeout"})
      pg->exec("SELECT set_config($1, $2, false) WHERE current_setting($1) = '0'",
               {setting, std::to_string(settings_.timeoutSeconds) + "s"});
    ensureCloudSchema(*pg, schemas_);
    // Kept only once the schema is in place, so a half-prepared session is never reused.
    pg_ = std::move(pg);
    // LISTEN belongs to the session, so a new one must ask again.
    listening_ = false;
  }
  return *pg_;
}

template <typename Work>
auto PgHub::guarded(Work work) {
  std::lock_guard lock(mutex_);
  try {
    return work(connection());
  } catch (const CloudError&) {
    pg_.reset();
    throw;
  } catch (const std::exception& e) {
    pg_.reset();
    throw CloudError(e.what());
  }
}

void PgHub::drop() {
  std::lock_guard lock(mutex_);
  pg_.reset();
}

std::int64_t PgHub::lastChangeSetSent(const std::string& device) {
  // Qualified, since the member of the same name hides the free function.
  return guarded([&](PgConnection& pg) { return brellow::lastChangeSetSent(pg, device); });
}

PushResult PgHub::push(const std::string& device, const std::vector<OutboxRow>& rows) {
  return guarded([&](PgConnection& pg) { return pushChanges(pg, schemas_, device, rows); });
}

CloudFeedPage PgHub::feed(const std::string& cursor, const std::optional<FeedPosition>& after, std::size_t limit) {
  return guarded([&](PgConnection& pg) { return readFeed(pg, schemas_, cursor, after, limit); });
}

std::vector<CloudRow> PgHub::records(const std::vector<RecordRef>& keys) {
  return guarded([&](PgConnection& pg) { return readRecords(pg, schemas_, keys); });
}

std::size_t PgHub::liveRecords(RecordType type, std::size_t limit) {
  const RecordSchema& schema = *schemas_[static_cast<int>(type)];
  return guarded([&](PgConnection& pg) {
    // The inner LIMIT ends the count early: with limit 1 the answer is 0 or 1, however large the
    // table.
    auto result = pg.exec("SELECT count(*) FROM (SELECT 1 FROM " + cloudTable(schema) + " WHERE NOT " +
                              quotedName(cloud_column::deleted) + " LIMIT $1) AS found",
                          {std::to_string(limit)});
    return static_cast<std::size_t>(std::stoll(result.text(0, 0)));
  });
}

std::int64_t PgHub::headCommit() {
  return guarded([&](PgConnection& pg) {
    return std::stoll(pg.exec(std::string("SELECT value FROM ") + kMetaTable + " WHERE key = 'commitSeq'").text(0, 0));
  });
}

bool PgHub::waitForChange(int timeoutMs, const std::string& me) {
  return guarded([&](PgConnection& pg) {
    if (!listening_) {
      pg.exec(std::string("LISTEN ") + kCloudChannel);
      listening_ = true;
    }
    auto fromOthers = [&] {
      // A device hears its own pushes too; those bring nothing new.
      bool any = false;
      for (const auto& n : pg.takeNotifications()) any = any || n.second != me;
      return any;
    };
    // Notifications may have arrived with an earlier query's reply; poll would not report those,
    // so they are looked at first.
    if (fromOthers()) return true;
    pollfd p{pg.socket(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    // If only this device's own push woke it, the call returns false early: false does not mean
    // that the whole timeout passed.
    return fromOthers();
  });
}

}  // namespace brellow
