/*
 * Runs the sync rounds of one device's store against a cloud hub. A round sends the outbox in
 * batches, notes in the store's metadata what the hub turned down, then takes in the hub's feed
 * together with the records noted. Deletions that lost are made again and sent in a second push
 * and pull within the same round. The metadata carries cursor, retakes and refusals from one round
 * or process to the next, so the order in which it is written decides what a crash repeats.
 * Subscribers hear of imports through events, and of a finished one also through the remote change
 * signal.
 */
#include "sync/cloud_mirror.h"

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/folder_lock.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "sync/cloud_merge.h"
#include "sync/cloud_pull.h"
#include "sync/cloud_push.h"

namespace brellow {
namespace {

using nlohmann::json;

// Facts about this store's mirror, kept in the store's Meta table (never mirrored).
constexpr const char* kDeviceKey = "sync:device";
constexpr const char* kCursorKey = "sync:commit";      // the last commit taken in
constexpr const char* kRefreshKey = "sync:refresh";    // records to take again from the cloud
constexpr const char* kRedeleteKey = "sync:redelete";  // deletions to make again after that
constexpr const char* kRefusalsKey = "sync:refusals";  // refused changes in a row, by record
constexpr const char* kStuckKey = "sync:stuck";        // changes refused twice
constexpr const char* kRefusedRowsKey = "sync:refusedRows";
constexpr const char* kLastErrorKey = "sync:lastError";
constexpr const char* kLastSyncKey = "sync:lastSync";
constexpr std::size_t kBatchRows = 5000;

// A table Currency and the key 7 give "CD_Currency" 7, quotes included. The refused rows are
// stored under this text, so another format would no longer match the entries already kept.
std::string recordName(const Container& container, const RecordRef& r) {
  return "\"CD_" + container.schema(r.first).table + "\" " + std::to_string(r.second);
}

// A key never written, text that is not JSON and JSON of another type than the fallback all give
// the fallback. Callers can therefore loop over the result or look up names in it without checking
// its type again.
json metaJson(Container& container, const char* key, json fallback) {
  auto value = json::parse(container.metadata(key).value_or(""), nullptr, false);
  return value.is_discarded() || value.type() != fallback.type() ? fallback : value;
}

// Invalid UTF-8 is replaced instead of making the dump throw, since the reasons kept here can
// carry text that came from elsewhere.
void setMetaJson(Container& container, const char* key, const json& value) {
  container.setMetadata(key, value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The type must lie from 0 to kRecordTypeCount - 1 before it becomes a RecordType, because it
// later serves as an index or a schema lookup. A missing field arrives as null, is not an integer,
// and gives none.
std::optional<RecordRef> refFrom(const json& t, const json& k) {
  if (!t.is_number_integer() || !k.is_number_integer() || t.get<int>() < 0 || t.get<int>() >= kRecordTypeCount)
    return std::nullopt;
  return RecordRef{static_cast<RecordType>(t.get<int>()), k.get<std::int64_t>()};
}

// Reads back what push noted for the next pull. An entry without a usable type and key is skipped,
// while a usable one with missing details still takes the record again, only without them.
std::vector<Retake> retakesIn(Container& container) {
  std::vector<Retake> out;
  for (const auto& item : metaJson(container, kRefreshKey, json::array())) {
    // Stores of earlier versions kept [type, key].
    if (item.is_array() && item.size() == 2) {
      if (auto ref = refFrom(item[0], item[1])) out.push_back({*ref, std::nullopt, std::nullopt, {}});
      continue;
    }
    if (!item.is_object()) continue;
    auto ref = refFrom(item.value("t", json()), item.value("k", json()));
    if (!ref) continue;
    Retake r{*ref, std::nullopt, std::nullopt, {}};
    if (item.contains("op") && item["op"].is_number_integer()) r.op = static_cast<ChangeOp>(item["op"].get<int>());
    if (item.contains("read") && item["read"].is_object()) r.read = valuesFromJson(item["read"]);
    if (item.contains("add") && item["add"].is_object())
      for (const auto& [name, v] : item["add"].items())
        if (v.is_number()) r.add[name] = v.get<double>();
    out.push_back(std::move(r));
  }
  return out;
}

// The counterpart of retakesIn: field names must agree in both. What is unset is left out, so a
// bare reference to type 0, key 7 becomes {"k":7,"t":0}.
json retakeJson(const Retake& r) {
  json item{{"t", static_cast<int>(r.record.first)}, {"k", r.record.second}};
  if (r.op) item["op"] = static_cast<int>(*r.op);
  if (r.read) item["read"] = valuesToJson(*r.read);
  if (!r.add.empty()) item["add"] = r.add;
  return item;
}

using RecordRefs = std::vector<RecordRef>;

RecordRefs recordsIn(Container& container, const char* key) {
  RecordRefs out;
  for (const auto& item : metaJson(container, key, json::array()))
    if (item.is_array() && item.size() == 2)
      if (auto ref = refFrom(item[0], item[1])) out.push_back(*ref);
  return out;
}

// Appends to the stored list, so deletions still waiting from a round that failed are kept. A
// record already listed is added once more.
void addRecords(Container& container, const char* key, const RecordRefs& more) {
  if (more.empty()) return;
  json list = metaJson(container, key, json::array());
  for (const auto& [type, k] : more) list.push_back({static_cast<int>(type), k});
  setMetaJson(container, key, list);
}

// The key of the refusal counts: type 2 with key 7 gives 2:7.
std::string refKey(const RecordRef& r) {
  return std::to_string(static_cast<int>(r.first)) + ":" + std::to_string(r.second);
}

}  // namespace

// The place in the vector is the record type's number, which the change rules rely on when they
// look a schema up. The pointers refer into the container.
std::vector<const RecordSchema*> CloudMirror::schemasOf(const Container& container) {
  std::vector<const RecordSchema*> schemas(kRecordTypeCount);
  for (int t = 0; t < kRecordTypeCount; ++t) schemas[t] = &container.schema(static_cast<RecordType>(t));
  return schemas;
}

CloudMirror::CloudMirror(Container& container, CloudHubPtr hub)
    : container_(container), hub_(std::move(hub)), schemas_(schemasOf(container)) {
  container_.enableOutbox();
}

// Taking the mutex waits for a handler call still running on another thread before the handlers
// go.
CloudMirror::~CloudMirror() {
  std::lock_guard lock(handlersMutex_);
  eventHandlers_.clear();
  changeHandlers_.clear();
}

// The id is made at the first call and kept in the store, so later calls and processes give the
// same one until push replaces it.
std::string mirrorDevice(Container& container) {
  if (auto id = container.metadata(kDeviceKey)) return *id;
  const std::string id = Uuid::random().toString();
  container.setMetadata(kDeviceKey, id);
  return id;
}

std::string CloudMirror::device() { return mirrorDevice(container_); }

// Sends the outbox batch by batch until it is empty and returns how many the hub counted as
// pushed. The unnamed change sets must get their names before the device id can change below, as
// they were made under the old one. With 40 as the last number the cloud took and 25 as the
// store's last, the store is behind and gets a new id; equal numbers keep the old one.
std::size_t CloudMirror::push(SyncCounts& counts) {
  std::size_t pushed = 0;
  // Change sets from before they had names are named by this device and their number.
  container_.nameUnnamedChangeSets(legacyChangeSetPrefix(device()));
  // A restored backup or a copied data folder numbers its change sets again from where the copy
  // was made; from what the cloud saw under its id it finds that out, and goes on as a new device.
  if (hub_->lastChangeSetSent(device()) > container_.lastChangeSet()) {
    logLine(
        "This store is behind what the cloud took from it (a restored backup or a copied data folder): it "
        "syncs as a new device from now on.");
    container_.setMetadata(kDeviceKey, Uuid::random().toString());
  }
  // Read only now, as the check above may have replaced the id.
  const std::string id = device();
  for (;;) {
    auto rows = container_.outbox(kBatchRows);
    if (rows.empty()) return pushed;
    PushResult result = hub_->push(id, rows);
    pushed += result.pushed;

    json refusals = metaJson(container_, kRefusalsKey, json::object());
    json stuck = metaJson(container_, kStuckKey, json::array());
    json refresh = metaJson(container_, kRefreshKey, json::array());
    RecordRefs redelete;
    std::map<std::int64_t, const ChangeSetOutcome*> outcomes;
    for (const auto& o : result.sets) outcomes[o.changeSet] = &o;
    std::map<std::int64_t, std::vector<const OutboxRow*>> sets;
    for (const auto& row : rows) sets[row.changeSet].push_back(&row);
    for (const auto& [number, set] : sets) {
      // A set the hub gave no outcome for throws here, before any metadata is written or any row
      // leaves the outbox, so the whole batch is sent again in a later round.
      const ChangeSetOutcome& o = *outcomes.at(number);
      if (o.answer == PushAnswer::applied || o.answer == PushAnswer::partial) {
        // A set that went through ends the run of refusals for its records: only refusals in a row
        // count.
        for (const OutboxRow* row : set) refusals.erase(refKey({row->type, row->key}));
        for (const auto& r : o.reread) refresh.push_back(retakeJson({r, std::nullopt, std::nullopt, {}}));
        continue;
      }
      // Refused, or unknown: the cloud's version of every record of the set is taken again.
      for (const OutboxRow* row : set)
        refresh.push_back(retakeJson({{row->type, row->key}, row->change.op, row->change.read, row->change.add}));
      if (o.answer != PushAnswer::refused) continue;
      // A deletion wins over a concurrent change: made again once the change is here. One that
      // is refused again would only be refused once more.
      bool again = false;
      // Only deletions are counted. A first refusal brings 2:7 to 1 and the deletion is queued to
      // be made again; if that one is refused too, the count reaches 2 and the set is given up.
      // One such record is enough to give up the whole set, and a refused set without deletions is
      // only taken again.
      for (const OutboxRow* row : set) {
        if (row->change.op != ChangeOp::remove) continue;
        const std::string k = refKey({row->type, row->key});
        refusals[k] = refusals.value(k, 0) + 1;
        again = again || refusals[k].get<int>() >= 2;
      }
      if (!again) {
        for (const OutboxRow* row : set)
          if (row->change.op == ChangeOp::remove) redelete.emplace_back(row->type, row->key);
        continue;
      }
      const std::string what = recordName(container_, {set.front()->type, set.front()->key});
      const std::string why = o.why.value_or("refused by the cloud");
      stuck.push_back({{"record", what}, {"why", why}});
      counts.problems.push_back("a change of " + what + " was refused twice and is no longer sent: " + why);
      logLine("Cloud sync: " + counts.problems.back());
      // The counts start from zero again, so a later deletion of the same record gets its two
      // tries.
      for (const OutboxRow* row : set) refusals.erase(refKey({row->type, row->key}));
    }
    // Kept before the rows go, so that a crash in between still takes them again.
    setMetaJson(container_, kRefusalsKey, refusals);
    setMetaJson(container_, kStuckKey, stuck);
    setMetaJson(container_, kRefreshKey, refresh);
    addRecords(container_, kRedeleteKey, redelete);
    // Comes last in the pass: the loop ends only because each handled batch leaves the outbox.
    container_.removeFromOutbox(rows.back().seq);
  }
}

// Takes in every feed row after the stored cursor, plus the records noted for retaking. Nothing in
// the store changes before both hub calls have answered, so a broken connection leaves cursor and
// list as they were.
std::size_t CloudMirror::pull() {
  const std::string cursor = container_.metadata(kCursorKey).value_or(kFeedStart);
  CloudFeedPage page = hub_->feed(cursor, std::nullopt, kWholeFeed);
  const std::vector<Retake> retaken = retakesIn(container_);
  if (!retaken.empty()) {
    RecordRefs keys;
    for (const auto& r : retaken) keys.push_back(r.record);
    // Before the feed: the newer version of a record wins when both hold it.
    auto again = hub_->records(keys);
    page.rows.insert(page.rows.begin(), again.begin(), again.end());
  }

  CloudEvent event{CloudEventType::importData, Uuid::random(), std::nullopt, false, std::nullopt};
  bool started = false;
  PullOutcome outcome;
  try {
    // The import's start is announced only if applyCloudRows calls back; otherwise the round
    // raises no import events at all.
    outcome = applyCloudRows(container_, page.rows, retaken, [&] {
      started = true;
      emitEvent(event);
    });
    // Inside the try, so that a failure here also ends the announced import with an error.
    if (started) keepOneBudget(container_);
  } catch (const StoreError& e) {
    if (started) {
      event.endDate = now();
      event.error = e.what();
      emitEvent(event);
    }
    throw;
  }
  json refusedRows = metaJson(container_, kRefusedRowsKey, json::object());
  // Taken rows are cleared before refused ones are entered, so a record found in both stays
  // listed. A refusal is logged only when its record was not listed yet, not in every round.
  for (const auto& r : outcome.taken) refusedRows.erase(recordName(container_, r));
  for (const auto& r : outcome.refused) {
    const std::string what = recordName(container_, r.record);
    if (!refusedRows.contains(what)) logLine("Cloud row refused: " + what + ": " + r.why);
    refusedRows[what] = r.why;
  }
  setMetaJson(container_, kRefusedRowsKey, refusedRows);
  for (const auto& r : outcome.resend)
    logLine("Cloud sync: the cloud has no " + recordName(container_, r) + "; it is sent again");
  // Moved on only after the rows are in the store: a crash before this line reads the same feed
  // again instead of skipping it. The retake list is emptied after it for the same reason, and
  // syncOnce's lock keeps another round of this mirror from adding to it meanwhile.
  container_.setMetadata(kCursorKey, page.fence);
  if (!retaken.empty()) container_.setMetadata(kRefreshKey, "[]");
  if (started) {
    event.endDate = now();
    event.succeeded = true;
    emitEvent(event);
    emitRemoteChange();
  }
  return outcome.changed;
}

// One full round; the mutex admits one at a time in this object. Push goes before pull so that
// whatever the hub refuses is already on the retake list when the pull reads it. Any failure
// leaves as a CloudError.
SyncCounts CloudMirror::syncOnce() {
  std::lock_guard lock(roundMutex_);
  SyncCounts counts;
  try {
    const FolderLock folder(container_.path().parent_path() / "sync.lock");
    counts.pushed = push(counts);
    counts.pulled = pull();
    // Deletions that lost to a concurrent change, now that the change is here: made again and sent.
    const RecordRefs again = recordsIn(container_, kRedeleteKey);
    if (!again.empty()) {
      // The list is emptied only after the deletions are made. If they throw, it stays for the
      // next round, where records already gone are skipped.
      deleteAgain(container_, again);
      container_.setMetadata(kRedeleteKey, "[]");
      counts.pushed += push(counts);
      // The cloud's sums of what was sent, and what it did not take of it, taken in at once.
      counts.pulled += pull();
    }
    // A round that failed earlier never gets here, so the time shown stays that of the last one
    // that ran through.
    container_.setMetadata(kLastSyncKey, isoDateText(now()));
    container_.setMetadata(kLastErrorKey, counts.problems.empty() ? "" : counts.problems.back());
    if (!counts.problems.empty()) {
      // The sync monitor hears of it as an import that failed.
      CloudEvent event{CloudEventType::importData, Uuid::random(), std::nullopt, false, std::nullopt};
      emitEvent(event);
      event.endDate = now();
      event.error = counts.problems.back();
      emitEvent(event);
    }
  } catch (const std::exception& e) {
    // A broken connection is made again next time.
    hub_->drop();
    const std::string why = e.what();
    logLine("Cloud sync failed: " + why);
    // The store itself may be what failed; an error while noting the reason must not replace the
    // reason.
    try {
      container_.setMetadata(kLastErrorKey, why);
    } catch (const StoreError&) {
    }
    throw CloudError(why);
  }
  return counts;
}

// Puts the status together from the hub's name and the stored metadata, without starting a round.
// An empty last error, as a round without problems writes it, is reported as none.
SyncStatus CloudMirror::status() {
  SyncStatus s;
  const HubName name = hub_->name();
  s.host = name.host;
  s.database = name.database;
  s.outbox = container_.outboxSize();
  s.cursor = container_.metadata(kCursorKey).value_or(kFeedStart);
  auto error = container_.metadata(kLastErrorKey);
  if (error && !error->empty()) s.lastError = error;
  s.lastSync = container_.metadata(kLastSyncKey);
  for (const auto& item : metaJson(container_, kStuckKey, json::array()))
    if (item.is_object()) s.stuck.push_back({item.value("record", ""), item.value("why", "")});
  const json refusedRows = metaJson(container_, kRefusedRowsKey, json::object());
  for (const auto& [what, why] : refusedRows.items())
    s.refusedRows.push_back({what, why.is_string() ? why.get<std::string>() : ""});
  return s;
}

// The device id goes along so that this store's own commits do not end the wait.
bool CloudMirror::waitForChange(int timeoutMs) { return hub_->waitForChange(timeoutMs, device()); }

// The subscription holds only a weak reference to the mirror's life, so ending it after the mirror
// is gone does nothing. Ids come from one counter shared with the remote change handlers and are
// not used twice.
CloudSubscription CloudMirror::subscribeEvents(std::function<void(const CloudEvent&)> handler) {
  std::lock_guard lock(handlersMutex_);
  const int id = ++nextHandler_;
  eventHandlers_.emplace_back(id, std::move(handler));
  std::weak_ptr<bool> alive = alive_;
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

// Handlers run on the calling thread with the mutex held. Ending a subscription from another
// thread therefore waits until the running call is over, and the handler is not called after that.
void CloudMirror::emitEvent(const CloudEvent& event) {
  std::lock_guard lock(handlersMutex_);
  for (const auto& [id, handler] : eventHandlers_) handler(event);
}

void CloudMirror::emitRemoteChange() {
  std::lock_guard lock(handlersMutex_);
  for (const auto& [id, handler] : changeHandlers_) handler();
}

// The name must match in full, prefix included: CD_Currency is found where a table is named
// Currency, plain Currency is not. An unknown name throws instead of counting as 0, which would
// read as an empty cloud.
std::size_t CloudMirror::queryRecords(std::string_view recordType, std::size_t limit) {
  const RecordSchema* schema = nullptr;
  for (const auto* s : schemas_)
    if ("CD_" + s->table == recordType) schema = s;
  if (!schema) throw CloudError("no such record type in the cloud: " + std::string(recordType));
  return hub_->liveRecords(schema->type, limit);
}

}  // namespace brellow
