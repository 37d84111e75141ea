/*
 * Keeps a local store and a PostgreSQL database in step. A round in syncOnce sends the outbox,
 * applies the feed, then repeats the deletions the cloud refused and sends those too. Progress
 * lives in the store's metadata, as the feed cursor and the lists of records to refresh or delete
 * again, so an interrupted round can be repeated. The one connection is opened on demand under
 * pgMutex_ and dropped when a round fails; the handlers have a mutex of their own.
 */
#include "sync/cloud_mirror.h"

#include <poll.h>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "sync/cloud_merge.h"
#include "sync/cloud_pull.h"
#include "sync/cloud_push.h"
#include "sync/cloud_schema.h"

namespace brellow {
namespace {

// Facts about this store's mirror, kept in the store's Meta table (never mirrored).
constexpr const char* kDeviceKey = "sync:device";
constexpr const char* kCursorKey = "sync:cursor";
constexpr const char* kRefreshKey = "sync:refresh";    // records to take again from the cloud
constexpr const char* kRedeleteKey = "sync:redelete";  // deletions to make again after that
constexpr const char* kLastErrorKey = "sync:lastError";
constexpr const char* kLastSyncKey = "sync:lastSync";
constexpr std::size_t kBatchRows = 5000;

}  // namespace

CloudMirror::CloudMirror(Container& container, CloudSettings settings)
    : container_(container), settings_(std::move(settings)) {
  // Indexed by the numeric RecordType, since the push and the pull look schemas up by that number.
  schemas_.resize(kRecordTypeCount);
  for (int t = 0; t < kRecordTypeCount; ++t) schemas_[t] = &container_.schema(static_cast<RecordType>(t));
  container_.enableOutbox();
}

CloudMirror::~CloudMirror() {
  std::lock_guard lock(handlersMutex_);
  eventHandlers_.clear();
  changeHandlers_.clear();
}

// Made once and then read back, so the name survives restarts. The cloud files the last change set
// it applied under this name; a new name would lose track of what was already sent.
std::string CloudMirror::device() {
  if (auto id = container_.metadata(kDeviceKey)) return *id;
  const std::string id = Uuid::random().toString();
  container_.setMetadata(kDeviceKey, id);
  return id;
}

// Call with pgMutex_ held. pg_ is set only once the schema is ensured, so a throw leaves it empty
// and the next call starts over. A new session has no LISTEN yet, hence the reset of listening_.
PgConnection& CloudMirror::connection() {
  if (!pg_) {
    auto pg = std::make_unique<PgConnection>(settings_.connection.reveal());
    ensureCloudSchema(*pg, schemas_);
    pg_ = std::move(pg);
    listening_ = false;
  }
  return *pg_;
}

namespace {

using RecordRefs = std::vector<std::pair<RecordType, std::int64_t>>;

// Reads a stored list of [type, key] pairs leniently: text that does not parse gives an empty list
// and a bad item is skipped, so [[0,42],[0]] yields just type 0 with key 42.
RecordRefs recordsIn(Container& container, const char* key) {
  RecordRefs out;
  auto list = nlohmann::json::parse(container.metadata(key).value_or("[]"), nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& item : list)
    if (item.is_array() && item.size() == 2 && item[0].is_number_integer() && item[1].is_number_integer() &&
        item[0].get<int>() >= 0 && item[0].get<int>() < kRecordTypeCount)
      out.emplace_back(static_cast<RecordType>(item[0].get<int>()), item[1].get<std::int64_t>());
  return out;
}

// Appends without looking for duplicates; readRecords folds repeated keys together and deleteAgain
// skips records already gone.
void addRecords(Container& container, const char* key, const RecordRefs& more) {
  if (more.empty()) return;
  RecordRefs all = recordsIn(container, key);
  all.insert(all.end(), more.begin(), more.end());
  auto list = nlohmann::json::array();
  for (const auto& [type, k] : all) list.push_back({static_cast<int>(type), k});
  container.setMetadata(key, list.dump());
}

}  // namespace

std::size_t CloudMirror::push() {
  std::size_t pushed = 0;
  const std::string id = device();
  for (;;) {
    auto rows = container_.outbox(kBatchRows);
    if (rows.empty()) return pushed;
    PushResult result = pushChanges(connection(), schemas_, id, rows);
    pushed += result.pushed;
    // Kept before the rows go, so that a crash in between still takes them again.
    addRecords(container_, kRefreshKey, result.refused);
    addRecords(container_, kRedeleteKey, result.refusedDeletions);
    // Without this the loop would read the same rows again. If a crash prevents it, the resent
    // change sets are recognised by their ids and the cloud repeats its earlier answers.
    container_.removeFromOutbox(rows.back().seq);
  }
}

std::size_t CloudMirror::pull() {
  PgConnection& pg = connection();
  const std::string cursor = container_.metadata(kCursorKey).value_or(kFeedStart);
  FeedPage page = readFeed(pg, schemas_, cursor);
  const RecordRefs keys = recordsIn(container_, kRefreshKey);
  if (!keys.empty()) {
    // After the feed: the newer version of a record wins when both hold it.
    auto again = readRecords(pg, schemas_, keys);
    page.rows.insert(page.rows.begin(), again.begin(), again.end());
  }

  // Start and end share this one identifier, which is how a listener pairs them. The start is sent
  // from the callback just before the save, so a pull that changes nothing emits no event.
  CloudEvent event{CloudEventType::importData, Uuid::random(), std::nullopt, false, std::nullopt};
  bool started = false;
  std::size_t pulled = 0;
  try {
    pulled = applyCloudRows(container_, page.rows, [&] {
      started = true;
      emitEvent(event);
    });
    if (started) keepOneBudget(container_);
  } catch (const StoreError& e) {
    if (started) {
      event.endDate = now();
      event.error = e.what();
      emitEvent(event);
    }
    throw;
  }
  // Moved only after the rows are saved: a failed apply leaves the cursor and the refresh list
  // alone, and the next pull reads the same changes again.
  container_.setMetadata(kCursorKey, page.fence);
  if (!keys.empty()) container_.setMetadata(kRefreshKey, "[]");
  if (started) {
    event.endDate = now();
    event.succeeded = true;
    emitEvent(event);
    emitRemoteChange();
  }
  return pulled;
}

SyncCounts CloudMirror::syncOnce() {
  std::lock_guard lock(pgMutex_);
  SyncCounts counts;
  try {
    counts.pushed = push();
    counts.pulled = pull();
    // Deletions that lost to a concurrent change, now that the change is here: made again and sent.
    const RecordRefs again = recordsIn(container_, kRedeleteKey);
    if (!again.empty()) {
      deleteAgain(container_, again);
      // The list can go before the second push because the deletions are already made locally. A
      // crash before this line just repeats deleteAgain.
      container_.setMetadata(kRedeleteKey, "[]");
      counts.pushed += push();
    }
    container_.setMetadata(kLastSyncKey, isoDateText(now()));
    container_.setMetadata(kLastErrorKey, "");
  } catch (const std::exception& e) {
    // A broken connection is made again next time.
    pg_.reset();
    const std::string why = e.what();
    logLine("Cloud sync failed: " + why);
    try {
      container_.setMetadata(kLastErrorKey, why);
    } catch (const StoreError&) {
    }
    throw CloudError(why);
  }
  return counts;
}

SyncStatus CloudMirror::status() {
  SyncStatus s;
  s.host = settings_.host;
  s.database = settings_.database;
  s.outbox = container_.outboxSize();
  s.cursor = container_.metadata(kCursorKey).value_or(kFeedStart);
  auto error = container_.metadata(kLastErrorKey);
  // syncOnce clears the error by writing an empty text, which counts as none here.
  if (error && !error->empty()) s.lastError = error;
  s.lastSync = container_.metadata(kLastSyncKey);
  return s;
}

// Holds pgMutex_ for the whole wait, so syncOnce or queryRecords on another thread blocks until it
// ends.
bool CloudMirror::waitForChange(int timeoutMs) {
  std::lock_guard lock(pgMutex_);
  try {
    PgConnection& pg = connection();
    if (!listening_) {
      pg.exec(std::string("LISTEN ") + kCloudChannel);
      listening_ = true;
    }
    const std::string me = device();
    auto fromOthers = [&] {
      // A device hears its own pushes too; those bring nothing new.
      bool any = false;
      for (const auto& n : pg.takeNotifications()) any = any || n.second != me;
      return any;
    };
    // Notifications may have arrived along with earlier replies and left the socket quiet, so they
    // are checked before polling.
    if (fromOthers()) return true;
    pollfd p{pg.socket(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    return fromOthers();
  } catch (const PgError& e) {
    pg_.reset();
    throw CloudError(e.what());
  }
}

CloudSubscription CloudMirror::subscribeEvents(std::function<void(const CloudEvent&)> handler) {
  std::lock_guard lock(handlersMutex_);
  const int id = ++nextHandler_;
  eventHandlers_.emplace_back(id, std::move(handler));
  std::weak_ptr<bool> alive = alive_;
  // Cancelling after the mirror is gone does nothing, as the alive check fails first.
  return CloudSubscription([this, alive, id] {
    if (!alive.lock()) return;
    std::lock_guard lock(handlersMutex_);
    std::erase_if(eventHandlers_, [id](const auto& h) { return h.first == id; });
  });
}

CloudSubscription CloudMirror::subscribeRemoteChanges(std::function<void()> handler) {
  std::lock_guard lock(handlersMutex_);
  const int id = ++nextHandler_;
  changeHandlers_.emplace_back(id, std::move(handler));
  std::weak_ptr<bool> alive = alive_;
  return CloudSubscription([this, alive, id] {
    if (!alive.lock()) return;
    std::lock_guard lock(handlersMutex_);
    std::erase_if(changeHandlers_, [id](const auto& h) { return h.first == id; });
  });
}

// Runs the handlers on the calling thread with the mutex held, so a handler must not subscribe or
// cancel from here: the mutex is not recursive.
void CloudMirror::emitEvent(const CloudEvent& event) {
  std::lock_guard lock(handlersMutex_);
  for (const auto& [id, handler] : eventHandlers_) handler(event);
}

void CloudMirror::emitRemoteChange() {
  std::lock_guard lock(handlersMutex_);
  for (const auto& [id, handler] : changeHandlers_) handler();
}

std::size_t CloudMirror::queryRecords(std::string_view recordType, std::size_t limit) {
  const RecordSchema* schema = nullptr;
  for (const auto* s : schemas_)
    if ("CD_" + s->table == recordType) schema = s;
  if (!schema) throw CloudError("no such record type in the cloud: " + std::string(recordType));
  std::lock_guard lock(pgMutex_);
  try {
    // The inner LIMIT bounds the count: with a limit of 1 the answer is 0 or 1, however many
    // records exist.
    auto result = connection().exec("SELECT count(*) FROM (SELECT 1 FROM " + cloudTable(*schema) + " WHERE NOT " +
                                        quotedName(cloud_column::deleted) + " LIMIT $1) AS found",
                                    {std::to_string(limit)});
    return static_cast<std::size_t>(std::stoll(result.text(0, 0)));
  } catch (const std::exception& e) {
    pg_.reset();
    throw CloudError(e.what());
  }
}

}  // namespace brellow
