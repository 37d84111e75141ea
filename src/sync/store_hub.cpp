/*
 * Keeps a hub in one SQLite file: the rows of all record types as JSON in one table, the answers
 * given to change sets, and each device's last number. A push runs in one write transaction that
 * raises the commit counter and gives applyBatch a StoreBatch, which stamps the new number on what
 * it writes. The feed returns rows in the order of those stamps, and waitForChange compares the
 * counter with the last one it saw. Public calls reach the connection through guarded, which holds
 * the mutex and turns failures into CloudError.
 */
#include "sync/store_hub.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/outbox_change.h"
#include "sync/hub_protocol.h"

namespace brellow {
namespace {

using nlohmann::json;

// Runs at each opening, so every statement must leave an existing file as it is; OR IGNORE keeps
// the counter from going back to 0. The type column holds RecordType's integer value, so
// renumbering the enum would change the meaning of stored rows. The rows_feed index has the feed's
// sort order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT OR IGNORE INTO meta (key, value) VALUES ('commitSeq', '0'), ('layout', '1');
CREATE TABLE IF NOT EXISTS rows (type INTEGER NOT NULL, key INTEGER NOT NULL, seq INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0, device TEXT, fields TEXT NOT NULL, PRIMARY KEY (type, key));
CREATE INDEX IF NOT EXISTS rows_feed ON rows (seq, type, key);
CREATE TABLE IF NOT EXISTS changeSets (id TEXT PRIMARY KEY, device TEXT NOT NULL, changeSet INTEGER NOT NULL,
  "commit" INTEGER NOT NULL, answer TEXT NOT NULL, records TEXT);
CREATE INDEX IF NOT EXISTS changeSets_device ON changeSets (device, changeSet);
CREATE INDEX IF NOT EXISTS changeSets_commit ON changeSets ("commit");
CREATE TABLE IF NOT EXISTS devices (device TEXT PRIMARY KEY, lastChangeSet INTEGER NOT NULL);
)sql";

// Shared by the link indexes and the search in clearLinks, because SQLite considers an expression
// index only for the same expression. The name goes into the SQL as it is, so it must come from a
// schema.
std::string linkExpression(const std::string& field) { return "json_extract(fields, '$.\"" + field + "\"')"; }

std::string fieldsText(const RecordSchema& s, const std::vector<SqlValue>& values) {
  std::map<std::string, SqlValue> byName;
  for (std::size_t i = 0; i < s.fields.size() && i < values.size(); ++i) byName[s.fields[i].name] = values[i];
  // Invalid UTF-8 is replaced here; by default dump would throw and fail the push.
  return valuesToJson(byName).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<RecordRef> refsIn(const std::vector<const RecordSchema*>& schemas, const std::optional<std::string>& text) {
  if (!text) return {};
  return recordRefsFrom(schemas, json::parse(*text, nullptr, false));
}

class StoreBatch final : public HubBatch {
 public:
  StoreBatch(SqlConnection& db, const std::vector<const RecordSchema*>& schemas, const std::string& device,
             std::int64_t commit)
      : db_(db), schemas_(schemas), device_(device), commit_(commit) {}

  std::vector<CloudRow> rowsByKey(const RecordSchema& s, const std::vector<std::int64_t>& keys) override {
    std::vector<CloudRow> out;
    SqlStatement st(db_, "SELECT seq, deleted, fields FROM rows WHERE type = ? AND key = ?");
    for (std::int64_t k : keys) {
      st.reset();
      st.bind(1, std::int64_t{static_cast<int>(s.type)});
      st.bind(2, k);
      // A key without a row adds nothing, so the result can be shorter than the list asked for.
      // Deleted rows are returned too, with their flag.
      if (st.step()) out.push_back(hubRow(s, k, st.getInt(0), st.getInt(1) != 0, st.getTextView(2)));
    }
    return out;
  }

  void insert(const RecordSchema& s, const std::vector<const PlannedWrite*>& writes) override {
    SqlStatement st(db_, "INSERT INTO rows (type, key, seq, deleted, device, fields) VALUES (?, ?, ?, 0, ?, ?)");
    for (const PlannedWrite* w : writes) {
      // A planned write carries only some fields, by index; the others are stored as null. With
      // three fields and a value for index 1 the row becomes null, value, null.
      std::vector<SqlValue> values(s.fields.size(), nullptr);
      for (const auto& [i, v] : w->values) values[i] = v;
      st.reset();
      st.bind(1, std::int64_t{static_cast<int>(s.type)});
      st.bind(2, w->key);
      st.bind(3, commit_);
      st.bind(4, std::string_view(device_));
      st.bind(5, std::string_view(fieldsText(s, values)));
      st.run();
    }
  }

  void update(const RecordSchema& s, const PlannedWrite& w) override {
    // The JSON is written back whole, so the current row is read first to keep the fields this
    // write does not name. The push transaction's write lock keeps other writers out in between.
    auto rows = rowsByKey(s, {w.key});
    if (rows.empty()) throw StoreError("the hub holds no row to update");
    for (const auto& [i, v] : w.values) rows.front().values[i] = v;
    write(s, w.key, "fields = ?", fieldsText(s, rows.front().values));
  }

  // The row stays, with its fields: its new seq is what carries the deletion to the other devices
  // through the feed.
  void markDeleted(const RecordSchema& s, std::int64_t key) override { write(s, key, "deleted = 1", std::nullopt); }

  std::vector<std::int64_t> clearLinks(const RecordSchema& s, const std::string& field, std::int64_t key) override {
    std::vector<std::int64_t> keys;
    {
      // All keys are collected before the first update, since the updates change the very value
      // this search goes by.
      SqlStatement st(db_, "SELECT key FROM rows WHERE type = ? AND " + linkExpression(field) + " = ?");
      st.bind(1, std::int64_t{static_cast<int>(s.type)});
      st.bind(2, key);
      while (st.step()) keys.push_back(st.getInt(0));
    }
    // Cleared without a writer: the row keeps the device that wrote it, as the cloud's does.
    SqlStatement st(db_, "UPDATE rows SET fields = json_set(fields, '$.\"" + field +
                             "\"', json('null')), seq = ? WHERE type = ? AND key = ?");
    for (std::int64_t k : keys) {
      st.reset();
      st.bind(1, commit_);
      st.bind(2, std::int64_t{static_cast<int>(s.type)});
      st.bind(3, k);
      st.run();
    }
    return keys;
  }

  std::map<std::string, ChangeSetOutcome> knownAnswers(const std::vector<std::string>& names) override {
    std::map<std::string, ChangeSetOutcome> known;
    SqlStatement st(db_, "SELECT answer, records FROM changeSets WHERE id = ?");
    for (const auto& name : names) {
      st.reset();
      st.bind(1, std::string_view(name));
      // A name never answered stays out of the map, which is how applyBatch recognises a new set.
      // The reason for a refusal is not stored, so a repeated answer comes without it.
      if (st.step()) known[name] = {0, answerOf(st.getText(0)), refsIn(schemas_, st.getOptionalText(1)), std::nullopt};
    }
    return known;
  }

  void keepAnswer(const std::string& name, const ChangeSetOutcome& o) override {
    // A plain INSERT: the name is the primary key, so a second answer under it is an error, not an
    // overwrite. applyBatch calls this only for names not yet known.
    SqlStatement st(
        db_, "INSERT INTO changeSets (id, device, changeSet, \"commit\", answer, records) VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, std::string_view(name));
    st.bind(2, std::string_view(device_));
    st.bind(3, o.changeSet);
    st.bind(4, commit_);
    st.bind(5, std::string_view(answerWord(o.answer)));
    if (o.reread.empty())
      st.bindNull(6);
    else
      st.bind(6, std::string_view(recordRefsJson(schemas_, o.reread).dump()));
    st.run();
  }

  void forgetAnswersBefore(std::int64_t first) override {
    // The row itself stays, so the name is still known and its set is not applied again; answerOf
    // reads the new word as unknown. With first = 12, a refused set 11 loses its answer and set 12
    // keeps it.
    SqlStatement st(db_,
                    "UPDATE changeSets SET answer = 'forgotten', records = NULL WHERE device = ? AND changeSet < ? AND "
                    "answer IN ('refused', 'partial')");
    st.bind(1, std::string_view(device_));
    st.bind(2, first);
    st.run();
  }

  // A hub file never held change sets before names: one the device sent was kept by its name.
  ChangeSetOutcome legacyOutcome(const std::string& device, std::int64_t number, std::int64_t changeSet) override {
    ChangeSetOutcome out{changeSet, PushAnswer::unknown, {}, std::nullopt};
    SqlStatement st(db_, "SELECT lastChangeSet FROM devices WHERE device = ?");
    st.bind(1, std::string_view(device));
    // With 40 as the device's last number, set 38 gets a reason and stays unknown, unapplied; set
    // 41 gets none, so applyBatch applies it and replaces the answer. This relies on finish
    // raising the number only after all sets are done.
    if (st.step() && number <= st.getInt(0)) out.why = "sent before this version of Brellow";
    return out;
  }

  void finish(std::int64_t lastChangeSet, const std::map<RecordType, std::vector<std::int64_t>>&) override {
    // max keeps the number from falling when an older batch is sent again. The device's row exists
    // by now, because push adds it before the batch starts.
    SqlStatement st(db_, "UPDATE devices SET lastChangeSet = max(lastChangeSet, ?) WHERE device = ?");
    st.bind(1, lastChangeSet);
    st.bind(2, std::string_view(device_));
    st.run();
  }

 private:
  void write(const RecordSchema& s, std::int64_t key, const std::string& what, const std::optional<std::string>& text) {
    SqlStatement st(db_, "UPDATE rows SET " + what + ", seq = ?, device = ? WHERE type = ? AND key = ?");
    // With text, `what` holds the first placeholder and seq is the second; without it seq is the
    // first. Hence the running index.
    int i = 1;
    if (text) st.bind(i++, std::string_view(*text));
    st.bind(i++, commit_);
    st.bind(i++, std::string_view(device_));
    st.bind(i++, std::int64_t{static_cast<int>(s.type)});
    st.bind(i++, key);
    st.run();
  }

  SqlConnection& db_;
  const std::vector<const RecordSchema*>& schemas_;
  const std::string& device_;
  const std::int64_t commit_;
};

// Runs `work` in a transaction opened with `begin`; rolls back when it throws.
template <typename Work>
auto inTransaction(SqlConnection& db, const char* begin, Work work) {
  db.exec(begin);
  try {
    // A void result cannot be held in a variable across the COMMIT, so it needs its own branch.
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      db.exec("COMMIT");
    } else {
      auto result = work();
      db.exec("COMMIT");
      return result;
    }
  } catch (...) {
    // SQLite may already have rolled back by itself, and then ROLLBACK fails. That error is
    // swallowed so that the caller gets the first one.
    try {
      db.exec("ROLLBACK");
    } catch (const StoreError&) {
    }
    throw;
  }
}

}  // namespace

// Turns a stored row into a CloudRow whose values follow the schema's field order, one per field.
// A missing field reads as null, so rows written before a field was added still load. A value of
// the wrong shape becomes null and marks the row as not intact, while text that is no JSON object
// throws.
CloudRow hubRow(const RecordSchema& s, std::int64_t key, std::int64_t seq, bool deleted, std::string_view fields) {
  const json object = json::parse(fields, nullptr, false);
  if (!object.is_object()) throw StoreError("a row of the hub file is not readable");
  CloudRow row{s.type, key, deleted, {}, true, seq};
  row.values.reserve(s.fields.size());
  for (const auto& f : s.fields) {
    auto it = object.find(f.name);
    try {
      if (it == object.end())
        row.values.emplace_back(nullptr);
      else
        row.values.push_back(fieldValue(f, *it));
    } catch (const HubMessageError&) {
      row.intact = false;  // the device refuses it
      row.values.push_back(nullptr);
    }
  }
  return row;
}

StoreHub::StoreHub(const std::filesystem::path& file, std::vector<const RecordSchema*> schemas)
    : schemas_(std::move(schemas)), db_(std::make_unique<SqlConnection>(file.string(), SqlOpen::create)) {
  db_->exec("PRAGMA journal_mode = WAL");
  // In WAL mode this syncs the log at each commit, so a push already answered survives a power
  // loss.
  db_->exec("PRAGMA synchronous = FULL");
  db_->exec(kSchema);
  // A deletion clears the links to its record: found by an index per link field.
  for (const auto* s : schemas_)
    for (const auto& f : s->fields)
      if (f.kind == FieldKind::link)
        db_->exec("CREATE INDEX IF NOT EXISTS \"rows_" + s->table + "_" + f.name + "\" ON rows (type, " +
                  linkExpression(f.name) + ") WHERE type = " + std::to_string(static_cast<int>(s->type)));
}

StoreHub::~StoreHub() = default;

template <typename Work>
auto StoreHub::guarded(Work work) {
  std::lock_guard lock(mutex_);
  try {
    return work(*db_);
  } catch (const CloudError&) {
    throw;
  } catch (const std::exception& e) {
    throw CloudError(std::string("the hub file: ") + e.what());
  }
}

std::int64_t StoreHub::lastChangeSetSent(const std::string& device) {
  return guarded([&](SqlConnection& db) {
    SqlStatement st(db, "SELECT lastChangeSet FROM devices WHERE device = ?");
    st.bind(1, std::string_view(device));
    // A device that never pushed has no row and counts from 0.
    return st.step() ? st.getInt(0) : std::int64_t{0};
  });
}

std::int64_t StoreHub::headCommit() {
  return guarded([](SqlConnection& db) {
    return db.scalarInt("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'commitSeq'");
  });
}

PushResult StoreHub::push(const std::string& device, const std::vector<OutboxRow>& rows) {
  if (rows.empty()) return {};
  PushResult result = guarded([&](SqlConnection& db) {
    // The write lock of the file is the push lock, for every process that opens it.
    return inTransaction(db, "BEGIN IMMEDIATE", [&] {
      // Raised inside the transaction, so a batch that fails gives its number back. BEGIN
      // IMMEDIATE has taken the write lock already, so no two pushes can get the same number.
      db.exec("UPDATE meta SET value = CAST(value AS INTEGER) + 1 WHERE key = 'commitSeq'");
      const std::int64_t commit = db.scalarInt("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'commitSeq'");
      SqlStatement st(db, "INSERT OR IGNORE INTO devices (device, lastChangeSet) VALUES (?, 0)");
      st.bind(1, std::string_view(device));
      st.run();
      StoreBatch batch(db, schemas_, device, commit);
      return applyBatch(batch, schemas_, rows);
    });
  });
  // Told only after the commit and with the mutex released, so a woken waiter can read the new
  // counter at once.
  committed_.notify_all();
  return result;
}

CloudFeedPage StoreHub::feed(const std::string& cursor, const std::optional<FeedPosition>& after, std::size_t limit) {
  return guarded([&](SqlConnection& db) {
    return inTransaction(db, "BEGIN", [&] {
      CloudFeedPage page;
      // Read in the same transaction as the rows, so both come from one snapshot and a push in
      // between cannot slip past the fence.
      const std::int64_t fence = db.scalarInt("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'commitSeq'");
      page.fence = std::to_string(fence);
      // Without a position the start is just behind every row of the cursor's own commit:
      // kRecordTypeCount sorts after any valid type.
      const FeedPosition from = after.value_or(FeedPosition{std::int64_t{std::stoll(cursor)}, kRecordTypeCount, 0});
      SqlStatement st(
          db,
          "SELECT type, key, seq, deleted, fields FROM rows WHERE seq > ? AND seq <= ? AND (seq, type, key) "
          "> (?, ?, ?) ORDER BY seq, type, key LIMIT ?");
      st.bind(1, std::int64_t{std::stoll(cursor)});
      st.bind(2, fence);
      st.bind(3, from.seq);
      st.bind(4, std::int64_t{from.type});
      st.bind(5, from.key);
      // One row more than asked for shows whether another page follows; -1 means no limit in
      // SQLite.
      st.bind(6, limit == kWholeFeed ? std::int64_t{-1} : static_cast<std::int64_t>(limit) + 1);
      while (st.step()) {
        const std::int64_t type = st.getInt(0);
        if (type < 0 || type >= kRecordTypeCount) continue;
        page.rows.push_back(hubRow(*schemas_[type], st.getInt(1), st.getInt(2), st.getInt(3) != 0, st.getTextView(4)));
      }
      // With limit 100, a 101st row is cut off again and `next` names the 100th, after which the
      // following page begins.
      if (limit != kWholeFeed && page.rows.size() > limit) {
        page.rows.resize(limit);
        page.next = feedPosition(page.rows.back());
      }
      return page;
    });
  });
}

std::vector<CloudRow> StoreHub::records(const std::vector<RecordRef>& keys) {
  return guarded([&](SqlConnection& db) {
    std::map<RecordType, std::vector<std::int64_t>> byType;
    for (const auto& [type, key] : keys) byType[type].push_back(key);
    std::vector<CloudRow> out;
    StoreBatch reader(db, schemas_, "", 0);
    // Link targets first, as the feed has them.
    for (RecordType type :
         {RecordType::currency, RecordType::category, RecordType::account, RecordType::entry, RecordType::budget}) {
      if (!byType.contains(type)) continue;
      // Keys the hub does not hold are left out, so callers must match the rows by key, not by
      // place.
      auto rows = reader.rowsByKey(*schemas_[static_cast<int>(type)], byType[type]);
      out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
  });
}

std::size_t StoreHub::liveRecords(RecordType type, std::size_t limit) {
  return guarded([&](SqlConnection& db) {
    SqlStatement st(db, "SELECT count(*) FROM (SELECT 1 FROM rows WHERE type = ? AND deleted = 0 LIMIT ?)");
    st.bind(1, std::int64_t{static_cast<int>(type)});
    st.bind(2, static_cast<std::int64_t>(limit));
    st.step();
    return static_cast<std::size_t>(st.getInt(0));
  });
}

bool StoreHub::waitForChange(int timeoutMs, const std::string& me) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Commits of this process wake the wait at once; those of another process are seen within a tenth of a second.
    bool changed = guarded([&](SqlConnection& db) {
      const std::int64_t last = db.scalarInt("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'commitSeq'");
      // The first wait only notes where the counter stands. heard_ outlives the call, so commits
      // made between two waits are noticed by the next one.
      if (heard_ < 0) heard_ = last;
      if (last == heard_) return false;
      // With heard_ at 7 and the counter at 9, this looks for sets of commits 8 and 9 from other
      // devices. It asks changeSets because a row whose link was cleared still names its earlier
      // writer.
      SqlStatement st(db, "SELECT 1 FROM changeSets WHERE \"commit\" > ? AND device != ? LIMIT 1");
      st.bind(1, heard_);
      st.bind(2, std::string_view(me));
      heard_ = last;
      return st.step();
    });
    if (changed) return true;
    std::unique_lock lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // Waiting releases the mutex, so a push can go on meanwhile. The short step also picks up a
    // commit announced between the check above and this wait.
    committed_.wait_for(lock,
                        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(100)));
  }
}

}  // namespace brellow
