#include "platform/object_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <unordered_set>

#include "platform/clock.h"
#include "platform/outbox_change.h"
#include "platform/uuid.h"

namespace brellow {
namespace {

constexpr std::int64_t kApplicationId = 0x42524C57;  // "BRLW"
// 2: Entry.type. A store of version 1 gets the column when next opened for writing.
constexpr int kSchemaVersion = 2;
// New stores only; an existing store keeps its page size. Pages of 16 KiB keep a scan fast when
// a store has grown by many small saves and an index's pages lie between other tables' ones.
constexpr int kPageSize = 16384;

void bindValue(SqlStatement& st, int i, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>)
          st.bindNull(i);
        else if constexpr (std::is_same_v<V, std::string>)
          st.bind(i, std::string_view(x));
        else
          st.bind(i, x);
      },
      v);
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// Runs `work` inside one write transaction: all of it is committed, or none.
template <class F>
void inTransaction(SqlConnection& conn, F&& work) {
  // Taking the write lock at once means that what `work` reads cannot be changed by another
  // connection before it writes. A plain BEGIN would take the lock at the first write, after the
  // checks had been made.
  conn.exec("BEGIN IMMEDIATE");
  try {
    work();
    conn.exec("COMMIT");
  } catch (...) {
    // A failing ROLLBACK is swallowed so that the caller sees the first error, the one that
    // explains the failure.
    try {
      conn.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

// The column order is a contract: the key comes first and field i follows at column i + 1.
// loadRow, the INSERT in writeChanges and enableOutbox all count on it.
std::string columnList(const RecordSchema& s) {
  std::string out = "key";
  for (const auto& f : s.fields) out += ", " + quoted(f.name);
  return out;
}

std::string selectByKey(const RecordSchema& s) {
  return "SELECT " + columnList(s) + " FROM " + quoted(s.table) + " WHERE key = ?";
}

std::string describe(const RecordSchema& s) { return s.table; }

constexpr const char* kOutboxMetaKey = "sync:outbox";

bool outboxOn(PooledConnection& pc) {
  auto& st = pc.statement("SELECT 1 FROM Meta WHERE key = ?");
  st.bind(1, std::string_view(kOutboxMetaKey));
  const bool on = st.step();
  st.reset();
  return on;
}

// The seq the next outbox row gets: the number of the change set that begins with it.
std::int64_t nextOutboxSeq(PooledConnection& pc) {
  // SQLite keeps the highest seq given to an AUTOINCREMENT table in sqlite_sequence, even when the
  // rows are gone: if rows 1 to 7 were removed, the next number is still 8. Before the first row
  // there is no entry, and the answer is 1. The value holds only inside a write transaction, where
  // no one else can add a row.
  auto& st = pc.statement("SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'Outbox'), 0) + 1");
  const std::int64_t next = st.step() ? st.getInt(0) : 1;
  st.reset();
  return next;
}

// `id` names the change set wherever it travels: drawn at random, so that no other store, nor this
// one restored from a copy, ever gives the same name to other changes.
void appendOutbox(PooledConnection& pc, std::int64_t changeSet, const std::string& id, RecordType type,
                  std::int64_t key, const OutboxChange& change) {
  auto& st = pc.statement("INSERT INTO Outbox (changeSet, changeSetId, type, key, change) VALUES (?, ?, ?, ?, ?)");
  st.bind(1, changeSet);
  st.bind(2, std::string_view(id));
  st.bind(3, static_cast<std::int64_t>(type));
  st.bind(4, key);
  st.bind(5, std::string_view(change.toText()));
  st.run();
}

// Every stored field of the row `st` holds (key first) as an insert.
OutboxChange insertOf(const RecordSchema& s, const SqlStatement& st, std::int64_t stamp) {
  auto r = s.make(st.getInt(0));
  OutboxChange change{ChangeOp::insert, stamp, {}, {}, std::nullopt};
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    s.fields[i].load(*r, st, static_cast<int>(i + 1));
    change.set.emplace(s.fields[i].name, s.fields[i].stored(*r));
  }
  return change;
}

}  // namespace

// Puts records in fetch order. With a rank function each rank is worked out once and equal ranks
// fall back to the key, so ranks 5, 3, 5 with keys 9, 4, 2 give the keys 4, 2, 9. Without one, a
// stable sort by `less` keeps equal records in the order they came.
void Context::sortRecords(std::vector<Record*>& records, const RawFetch& fetch) {
  if (!fetch.rank) {
    std::stable_sort(records.begin(), records.end(), [&](Record* a, Record* b) { return fetch.less(*a, *b); });
    return;
  }
  struct Ranked {
    std::int64_t rank;
    std::int64_t key;
    Record* record;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(records.size());
  for (Record* r : records) ranked.push_back({fetch.rank(*r), r->storeKey(), r});
  std::sort(ranked.begin(), ranked.end(),
            [](const Ranked& a, const Ranked& b) { return a.rank != b.rank ? a.rank < b.rank : a.key < b.key; });
  for (std::size_t i = 0; i < ranked.size(); ++i) records[i] = ranked[i].record;
}

// ---- RecordSchema ----

bool RecordSchema::hasAdditiveField() const {
  return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.merge == FieldMerge::additive; });
}

// ---- Record ----

const RecordSchema& Record::schema() const { return context_->container_.schema(type_); }

// Copies all field values as the baseline of the first change; later changes find `read_` set and
// leave it alone. Guarded records are compared with it before a save, and additive fields are
// saved as the difference from it. Other records skip the copy.
void Record::keepStoredValues() {
  const auto& s = schema();
  if (read_ || !(s.guarded || s.hasAdditiveField())) return;
  read_ = std::make_unique<std::vector<SqlValue>>();
  read_->reserve(s.fields.size());
  for (const auto& f : s.fields) read_->push_back(f.stored(*this));
}

// Must run before the field gets its new value, since the baseline is copied from what the record
// holds now. The record joins the context's list on its first change, and each changed field sets
// one bit in `dirty_`, so field 3 sets the value 8. The bit comes from a 32-bit shift, so field
// indexes must stay below 32.
void Record::willChange(int field) {
  // A new record is written whole; only stored ones track what changed.
  if (!context_) return;
  if (state_ == State::clean) {
    keepStoredValues();
    state_ = State::updated;
    context_->markChanged(this);
  }
  if (state_ == State::updated) dirty_ |= 1u << field;
}

// Follows a link to its record, loading it by key when the pointer is not known yet, and remembers
// the pointer in the link for next time. A deleted target gives null. Without a context only a
// pointer set earlier can be followed.
Record* Record::resolve(const Link& link, RecordType type) const {
  if (link.target) return link.target->isDeleted() ? nullptr : link.target;
  if (link.key == 0 || !context_) return nullptr;
  Record* r = context_->object(type, link.key);
  if (r) link.target = r;
  return r;
}

void Record::setLink(Link& link, Record* target, int field) {
  const std::int64_t key = target ? target->key_ : 0;
  // Linking to the same key again only refreshes the pointer: there is nothing to save, so the
  // record stays clean.
  if (link.key == key) {
    link.target = target;
    return;
  }
  willChange(field);
  link.target = target;
  link.key = key;
}

// Gives the link's key without loading the target, unlike resolve. A link to a record deleted in
// this context gives none, whether the deletion is seen through the pointer or the identity map;
// the key of a target not held here is passed on as it is.
std::optional<std::int64_t> Record::storedKey(const Link& link, RecordType type) const {
  if (link.key == 0) return std::nullopt;
  if (link.target) {
    if (link.target->isDeleted()) return std::nullopt;
    return link.key;
  }
  if (context_) {
    auto& map = context_->objects_[static_cast<int>(type)];
    auto it = map.find(link.key);
    if (it != map.end() && it->second->isDeleted()) return std::nullopt;
  }
  return link.key;
}

void Record::identityJson(nlohmann::ordered_json& out) const { out = key_; }

// ---- PooledConnection ----

SqlStatement& PooledConnection::statement(const std::string& sql) {
  // Statements are prepared once per SQL text and live as long as the pooled connection, across
  // contexts. Asking again for the same text resets the very same statement, so a loop that is
  // still stepping through one must not lead to a second request for it.
  auto it = statements.find(sql);
  if (it == statements.end())
    it = statements.emplace(sql, std::make_unique<SqlStatement>(*connection, sql)).first;
  else
    it->second->reset();
  return *it->second;
}

// ---- Context ----

Context::Context(Container& container) : container_(container), connection_(container.acquire()) {
  seenVersion_ = dataVersion();
}

Context::~Context() {
  // Records may outlive their context through shared handles; they must not point back at it.
  for (auto& map : objects_)
    for (auto& [key, record] : map) record->context_ = nullptr;
  container_.release(std::move(connection_));
}

std::int64_t Context::dataVersion() {
  // SQLite changes this number for a connection only when another connection commits, so a
  // context's own saves do not make it reload its records.
  auto& st = connection_->statement("PRAGMA data_version");
  const std::int64_t v = st.step() ? st.getInt(0) : 0;
  st.reset();
  return v;
}

// Callers add a record only on leaving clean or removed, or on its first insert, so it appears
// once in the list. The list holds bare pointers; `objects_` keeps the records alive.
void Context::markChanged(Record* record) { changed_[static_cast<int>(record->type_)].push_back(record); }

std::size_t Context::pendingCount(RecordType type) const { return changed_[static_cast<int>(type)].size(); }

bool Context::hasChanges() const {
  for (const auto& list : changed_)
    if (!list.empty()) return true;
  return false;
}

Record* Context::adopt(std::shared_ptr<Record> record) {
  record->context_ = this;
  record->state_ = Record::State::clean;
  Record* raw = record.get();
  objects_[static_cast<int>(record->type_)].emplace(record->key_, std::move(record));
  return raw;
}

std::shared_ptr<Record> Context::loadRow(const RecordSchema& schema, const SqlStatement& row) const {
  auto r = schema.make(row.getInt(0));
  for (std::size_t i = 0; i < schema.fields.size(); ++i) schema.fields[i].load(*r, row, static_cast<int>(i + 1));
  return r;
}

// Hands out one object per key, so two lookups of a row give the same pointer. A record deleted
// here gives null although its row may still be stored. Unlike the fetches, this does not first
// take in what others saved.
Record* Context::object(RecordType type, std::int64_t key) {
  auto& map = objects_[static_cast<int>(type)];
  if (auto it = map.find(key); it != map.end()) return it->second->isDeleted() ? nullptr : it->second.get();
  const auto& schema = container_.schema(type);
  auto& st = connection_->statement(selectByKey(schema));
  st.bind(1, key);
  if (!st.step()) return nullptr;
  Record* r = adopt(loadRow(schema, st));
  st.reset();
  return r;
}

bool Context::applyStored(RecordType type, std::int64_t key, const std::vector<std::pair<int, SqlValue>>& values) {
  const auto& schema = container_.schema(type);
  Record* r = object(type, key);
  if (!r) {
    // Deleted in this context: the deletion stands.
    if (objects_[static_cast<int>(type)].contains(key)) return false;
    auto made = schema.make(key);
    for (const auto& [i, v] : values) schema.fields[i].setStored(*made, v);
    insert(made);
    return true;
  }
  bool changed = false;
  for (const auto& [i, v] : values) {
    const auto& f = schema.fields[i];
    if (f.stored(*r) == v) continue;
    r->willChange(i);
    f.setStored(*r, v);
    // The value itself is written, not the difference to what was read: added to a stored
    // double, the difference would not always give back the value.
    if (f.merge == FieldMerge::additive) r->absolute_ |= 1u << i;
    changed = true;
  }
  return changed;
}

void Context::readKeys(RecordType type, std::span<const std::int64_t> keys,
                       const std::function<void(std::shared_ptr<Record>)>& found) {
  if (keys.empty()) return;
  // One statement text for every chunk (a short last one repeats its final key), so that a
  // single prepared statement serves them all.
  constexpr std::size_t kChunk = 200;
  const auto& schema = container_.schema(type);
  std::string sql = "SELECT " + columnList(schema) + " FROM " + quoted(schema.table) + " WHERE key IN (?";
  for (std::size_t i = 1; i < kChunk; ++i) sql += ",?";
  sql += ")";
  auto& st = connection_->statement(sql);
  std::vector<std::shared_ptr<Record>> loaded;
  // With 450 keys there are three rounds: 200, 200, and 50 followed by 150 copies of the last key.
  // Copies in an IN list do not repeat a row.
  for (std::size_t from = 0; from < keys.size(); from += kChunk) {
    st.reset();
    for (std::size_t i = 0; i < kChunk; ++i)
      st.bind(static_cast<int>(i + 1), keys[std::min(from + i, keys.size() - 1)]);
    while (st.step()) loaded.push_back(loadRow(schema, st));
  }
  st.reset();
  for (auto& record : loaded) found(std::move(record));
}

void Context::prefetch(RecordType type, std::span<const std::int64_t> keys) {
  syncWithStore();
  auto& map = objects_[static_cast<int>(type)];
  std::vector<std::int64_t> missing;
  for (std::int64_t key : keys)
    if (!map.contains(key)) missing.push_back(key);
  if (missing.empty()) return;
  std::vector<std::shared_ptr<Record>> loaded;
  readKeys(type, missing, [&](std::shared_ptr<Record> r) { loaded.push_back(std::move(r)); });
  map.reserve(map.size() + loaded.size());
  // A key given twice can be loaded twice when its copies fall into different chunks. Only the
  // first is adopted; adopting both would leave a pointer to a record the map does not own.
  for (auto& record : loaded)
    if (!map.contains(record->key_)) adopt(std::move(record));
}

// Runs the query on the store, then corrects its answer by the unsaved changes. Rows whose record
// is clean are taken from the identity map, rows with a changed record are passed over, and
// pending inserts and updates are tested with `matches` on the values they hold now. Without a
// `matches` function each of those is added.
std::vector<Record*> Context::fetchRecords(RecordType type, const RawFetch& fetch) {
  syncWithStore();
  const auto& schema = container_.schema(type);
  const std::size_t pending = pendingCount(type);
  std::string sql = "SELECT " + columnList(schema) + " FROM " + quoted(schema.table);
  if (!fetch.where.empty()) sql += " WHERE " + fetch.where;
  // Without a limit a plain scan sorted here beats walking an index with a lookup per row.
  const bool sortHere = fetch.less && !fetch.limit;
  if (!fetch.orderBy.empty() && !sortHere) sql += " ORDER BY " + fetch.orderBy;
  if (fetch.limit) sql += " LIMIT ?";

  auto& st = connection_->statement(sql);
  int i = 1;
  for (const auto& p : fetch.params) bindValue(st, i++, p);
  // Each pending record can knock at most one stored row out of the answer, so that many more are
  // read. With a limit of 10 and 3 pending changes, 13 rows are asked for, which leaves at least
  // 10 if the store has them.
  if (fetch.limit) st.bind(i, static_cast<std::int64_t>(*fetch.limit + pending));

  auto& map = objects_[static_cast<int>(type)];
  // A context that holds no record of the type yet (a fresh one) cannot know any row.
  const bool mayKnowRows = !map.empty();
  std::vector<Record*> out;
  std::vector<std::shared_ptr<Record>> loaded;
  while (st.step()) {
    if (mayKnowRows) {
      auto it = map.find(st.getInt(0));
      if (it != map.end()) {
        // Changed records are judged on their in-memory values below.
        if (it->second->state_ == Record::State::clean) out.push_back(it->second.get());
        continue;
      }
    }
    loaded.push_back(loadRow(schema, st));
    out.push_back(loaded.back().get());
  }
  st.reset();
  // Growing the identity map once, not row by row, spares a rehash of every record at each step.
  map.reserve(map.size() + loaded.size());
  for (auto& record : loaded) adopt(std::move(record));

  bool added = false;
  for (Record* r : changed_[static_cast<int>(type)]) {
    if (r->state_ != Record::State::inserted && r->state_ != Record::State::updated) continue;
    if (fetch.matches && !fetch.matches(*r)) continue;
    out.push_back(r);
    added = true;
  }
  if ((added || sortHere) && fetch.less) sortRecords(out, fetch);
  // Cut only after sorting: a pending record may belong ahead of stored rows, and the extra rows
  // read above must go.
  if (fetch.limit && out.size() > *fetch.limit) out.resize(*fetch.limit);
  return out;
}

std::size_t Context::countRecords(RecordType type, const RawFetch& fetch) {
  syncWithStore();
  // SQL cannot count unsaved changes, so with any pending the records are fetched and merged
  // instead.
  if (pendingCount(type) > 0) return fetchRecords(type, fetch).size();
  const auto& schema = container_.schema(type);
  std::string rows = quoted(schema.table);
  if (!fetch.where.empty()) rows += " WHERE " + fetch.where;
  const std::string sql =
      fetch.limit ? "SELECT count(*) FROM (SELECT 1 FROM " + rows + " LIMIT " + std::to_string(*fetch.limit) + ")"
                  : "SELECT count(*) FROM " + rows;
  auto& st = connection_->statement(sql);
  int i = 1;
  for (const auto& p : fetch.params) bindValue(st, i++, p);
  std::size_t n = st.step() ? static_cast<std::size_t>(st.getInt(0)) : 0;
  st.reset();
  return n;
}

// Runs a query of the caller's own columns over stored rows; unsaved changes do not show in it.
// The statement is reset even when `row` throws, as an unfinished read would go on holding its
// snapshot of the store. `row` must not start the same query again, since it would get this
// statement.
void Context::selectRaw(RecordType type, const std::string& columns, const std::string& where,
                        const std::vector<SqlValue>& params, const std::string& groupBy, const std::string& orderBy,
                        const RowHandler& row) {
  syncWithStore();
  std::string sql = "SELECT " + columns + " FROM " + quoted(container_.schema(type).table);
  if (!where.empty()) sql += " WHERE " + where;
  if (!groupBy.empty()) sql += " GROUP BY " + groupBy;
  if (!orderBy.empty()) sql += " ORDER BY " + orderBy;
  auto& st = connection_->statement(sql);
  int i = 1;
  for (const auto& p : params) bindValue(st, i++, p);
  try {
    while (st.step()) row(st);
  } catch (...) {
    st.reset();
    throw;
  }
  st.reset();
}

void Context::insert(const std::shared_ptr<Record>& record) {
  if (!record) return;
  if (record->context_ && record->context_ != this) throw std::logic_error("record belongs to another context");
  using S = Record::State;
  if (record->context_ == this) {
    if (record->state_ == S::deleted) record->state_ = record->dirty_ ? S::updated : S::clean;  // still stored
    if (record->state_ == S::clean) std::erase(changed_[static_cast<int>(record->type_)], record.get());
    if (record->state_ == S::removed) {
      record->state_ = S::inserted;
      markChanged(record.get());
    }
    return;
  }
  record->context_ = this;
  record->state_ = S::inserted;
  record->dirty_ = 0;
  record->absolute_ = 0;
  record->read_.reset();
  objects_[static_cast<int>(record->type_)][record->key_] = record;
  markChanged(record.get());
}

// An inserted record has no row yet, so it just leaves the list. A clean one keeps its baseline,
// which the guarded check needs, and is listed for deletion. An updated one is listed already and
// keeps its dirty bits, so insert can bring the edits back.
void Context::remove(Record* record) {
  if (!record || record->context_ != this) return;
  using S = Record::State;
  switch (record->state_) {
    case S::inserted:
      record->state_ = S::removed;
      std::erase(changed_[static_cast<int>(record->type_)], record);
      break;
    case S::clean:
      record->keepStoredValues();
      record->state_ = S::deleted;
      markChanged(record);
      break;
    case S::updated:
      record->state_ = S::deleted;
      break;
    default:
      break;
  }
}

// ---- taking in what others saved ----

void Context::syncWithStore() {
  const std::int64_t version = dataVersion();
  if (version == seenVersion_) return;
  seenVersion_ = version;
  reloadHeld();
}

void Context::reloadHeld() {
  using S = Record::State;
  for (int t = 0; t < kRecordTypeCount; ++t) {
    auto& map = objects_[t];
    std::vector<std::int64_t> keys;
    for (const auto& [key, record] : map)
      if (record->state_ == S::clean || record->state_ == S::updated) keys.push_back(key);
    if (keys.empty()) continue;
    std::unordered_map<std::int64_t, bool> seen;
    readKeys(static_cast<RecordType>(t), keys, [&](std::shared_ptr<Record> fresh) {
      seen[fresh->key_] = true;
      takeIn(*map.at(fresh->key_), *fresh);
    });
    // Deleted elsewhere: an unchanged record goes; a changed one stays for its save to fail on.
    for (std::int64_t key : keys) {
      Record& r = *map.at(key);
      if (!seen.contains(key) && r.state_ == S::clean) r.state_ = S::removed;
    }
  }
}

void Context::takeIn(Record& held, const Record& fresh) {
  const auto& schema = container_.schema(held.type_);
  if (held.state_ == Record::State::clean) {
    for (const auto& f : schema.fields) f.copy(held, fresh);
    return;
  }
  // A changed guarded record keeps what it read: its save must find the row as it was.
  if (schema.guarded) return;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    const auto& f = schema.fields[i];
    const bool dirty = held.dirty_ & (1u << i);
    if (!dirty) {
      f.copy(held, fresh);
      if (held.read_) (*held.read_)[i] = f.stored(fresh);
    } else if (f.merge == FieldMerge::additive && held.read_ && !(held.absolute_ & (1u << i))) {
      // Rebase the change made here onto the newer stored value.
      const double base = std::get<double>((*held.read_)[i]);
      f.setNumber(held, f.number(fresh) + (f.number(held) - base));
      (*held.read_)[i] = f.number(fresh);
    }
  }
}

// ---- saving ----

namespace {

template <class F>
void eachChanged(std::vector<Record*> (&changed)[kRecordTypeCount], F&& f) {
  for (auto& list : changed)
    for (Record* r : list) f(*r);
}

// A save that adds many rows to a table, more than it holds already, writes them without the
// table's indexes and builds those again before it commits: one sort for each index instead of
// a descent into every index for every row. The drop is part of the save's transaction, so a
// failed save leaves the indexes as they were.
constexpr std::size_t kBulkInsertRows = 20000;
constexpr std::int64_t kBulkCacheKiB = 1 << 20;  // about a kibibyte per row, up to a gibibyte

// Puts a connection's page cache back to its size before a save that widened it.
class CacheSizeKeeper {
 public:
  explicit CacheSizeKeeper(SqlConnection& conn) : conn_(conn), before_(conn.scalarInt("PRAGMA cache_size")) {}
  ~CacheSizeKeeper() {
    try {
      if (conn_.scalarInt("PRAGMA cache_size") != before_) conn_.exec("PRAGMA cache_size = " + std::to_string(before_));
    } catch (const StoreError&) {
      // A larger cache than wanted does no harm.
    }
  }
  CacheSizeKeeper(const CacheSizeKeeper&) = delete;
  CacheSizeKeeper& operator=(const CacheSizeKeeper&) = delete;

 private:
  SqlConnection& conn_;
  std::int64_t before_;
};

class BulkInsert {
 public:
  explicit BulkInsert(SqlConnection& conn) : conn_(conn) {}

  // Both counts must favour it: 30,000 new rows go in without indexes if the table holds 30,000 or
  // fewer, but not if it holds 40,000. The cache grows to match, here to 30,000 KiB, which SQLite
  // takes as the negative setting -30000.
  void dropIndexes(const RecordSchema& schema, std::size_t inserting) {
    const std::string& table = schema.table;
    if (inserting < kBulkInsertRows) return;
    if (static_cast<std::size_t>(conn_.scalarInt("SELECT count(*) FROM " + quoted(table))) > inserting) return;
    // Rows and index builds stay in memory instead of spilling into the write-ahead log and being
    // read back; the save puts the cache back (CacheSizeKeeper).
    const std::int64_t wantedKiB = std::min<std::int64_t>(static_cast<std::int64_t>(inserting), kBulkCacheKiB);
    if (-conn_.scalarInt("PRAGMA cache_size") < wantedKiB)
      conn_.exec("PRAGMA cache_size = -" + std::to_string(wantedKiB));
    // Names and statements are collected before the first DROP, which changes the table being
    // read. Rows with no sql are SQLite's automatic indexes, which cannot be dropped.
    std::vector<std::pair<std::string, std::string>> indexes;
    SqlStatement st(conn_,
                    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL");
    st.bind(1, std::string_view(table));
    while (st.step()) indexes.emplace_back(st.getText(0), st.getText(1));
    for (auto& [name, sql] : indexes) {
      if (linksToOtherKind(schema, sql)) continue;
      conn_.exec("DROP INDEX " + brellow::quoted(name));
      dropped_.push_back(std::move(sql));
    }
  }

  // An index on one link to another kind of record holds a handful of values, and rows saved in
  // key order land at the end of each value's run: kept up as it goes, it costs less than a sort.
  static bool linksToOtherKind(const RecordSchema& schema, std::string_view sql) {
    // Takes the column between the first pair of brackets. An index on (account) can match a link
    // field of that name, while one on (account, date) matches no single field and is dropped like
    // the rest.
    const auto open = sql.find('('), close = sql.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    const std::string_view column = sql.substr(open + 1, close - open - 1);
    for (const auto& f : schema.fields)
      if (f.name == column) return f.kind == FieldKind::link && f.target != schema.type;
    return false;
  }

  void buildIndexes() {
    for (const std::string& sql : dropped_) conn_.exec(sql);
    dropped_.clear();
  }

 private:
  SqlConnection& conn_;
  std::vector<std::string> dropped_;
};

}  // namespace

bool Context::isGone(RecordType type, const SqlValue& key) const {
  if (!std::holds_alternative<std::int64_t>(key)) return false;
  const auto& map = objects_[static_cast<int>(type)];
  auto it = map.find(std::get<std::int64_t>(key));
  return it != map.end() && it->second->isDeleted();
}

// Runs at the start of the save's transaction, before the first write, so that a conflict is found
// while the store still holds what the checks compare with. Guarded records must match their
// baseline field by field, and links about to be written must have a target.
void Context::checkBeforeWriting() {
  using S = Record::State;
  // Records this save inserts, and link targets found to exist, by type.
  std::unordered_set<std::int64_t> inserting[kRecordTypeCount], known[kRecordTypeCount];
  for (int t = 0; t < kRecordTypeCount; ++t) inserting[t].reserve(changed_[t].size());
  // New records are gathered first, because a link may point to one that comes later in the list.
  eachChanged(changed_, [&](Record& r) {
    if (r.state_ == S::inserted) inserting[static_cast<int>(r.type_)].insert(r.key_);
  });
  eachChanged(changed_, [&](Record& r) {
    const auto& schema = container_.schema(r.type_);
    if ((r.state_ == S::updated || r.state_ == S::deleted) && schema.guarded && r.read_) {
      auto& st = connection_->statement(selectByKey(schema));
      st.bind(1, r.key_);
      bool same = st.step();
      if (same) {
        auto stored = loadRow(schema, st);
        for (std::size_t i = 0; i < schema.fields.size() && same; ++i) {
          const auto& f = schema.fields[i];
          const SqlValue now = f.stored(*stored);
          const SqlValue& read = (*r.read_)[i];
          // A link to a record this context deleted reads as none, whether or not the store
          // has cleared it yet.
          same = now == read || (f.kind == FieldKind::link && isGone(f.target, read) &&
                                 (std::holds_alternative<std::nullptr_t>(now) || now == read));
        }
      }
      st.reset();
      if (!same) throw StoreConflict("a " + describe(schema) + " record was changed or deleted by another writer");
    }
    if (r.state_ != S::inserted && r.state_ != S::updated) return;
    // Links written by this save must point at records that still exist.
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
      const auto& f = schema.fields[i];
      if (f.kind != FieldKind::link) continue;
      if (r.state_ == S::updated && !(r.dirty_ & (1u << i))) continue;
      const SqlValue v = f.stored(r);
      if (!std::holds_alternative<std::int64_t>(v) || isGone(f.target, v)) continue;
      const int t = static_cast<int>(f.target);
      const std::int64_t key = std::get<std::int64_t>(v);
      if (inserting[t].contains(key) || known[t].contains(key)) continue;
      auto& st =
          connection_->statement("SELECT 1 FROM " + quoted(container_.schema(f.target).table) + " WHERE key = ?");
      st.bind(1, key);
      const bool exists = st.step();
      st.reset();
      if (!exists)
        throw StoreConflict("a " + describe(container_.schema(f.target)) + " record was deleted by another writer");
      known[t].insert(key);
    }
  });
}

void Context::writeUpdate(Record& r, const RecordSchema& schema) {
  std::string sql = "UPDATE " + quoted(schema.table) + " SET ";
  std::string returning;
  std::vector<std::size_t> written, added;
  for (std::size_t i = 0; i < schema.fields.size(); ++i) {
    if (!(r.dirty_ & (1u << i))) continue;
    const auto& f = schema.fields[i];
    const std::string col = quoted(f.name);
    const bool adds = f.merge == FieldMerge::additive && !(r.absolute_ & (1u << i));
    sql += (written.empty() ? "" : ", ") + col + (adds ? " = " + col + " + ?" : " = ?");
    written.push_back(i);
    if (f.merge == FieldMerge::additive) {
      returning += (added.empty() ? " RETURNING " : ", ") + col;
      added.push_back(i);
    }
  }
  if (written.empty()) return;
  sql += " WHERE key = ?" + returning;
  auto& st = connection_->statement(sql);
  int p = 1;
  for (std::size_t i : written) {
    const auto& f = schema.fields[i];
    if (f.merge == FieldMerge::additive && !(r.absolute_ & (1u << i)))
      st.bind(p, f.number(r) - std::get<double>((*r.read_)[i]));
    else
      f.bind(r, st, p);
    ++p;
  }
  st.bind(p, r.key_);
  if (added.empty()) {
    st.run();
    if (connection_->connection->changes() == 0)
      throw StoreConflict("a " + describe(schema) + " record was deleted by another writer");
    return;
  }
  if (!st.step()) {
    st.reset();
    throw StoreConflict("a " + describe(schema) + " record was deleted by another writer");
  }
  // What is stored now holds the other writers' changes too.
  for (std::size_t k = 0; k < added.size(); ++k) {
    const double stored = st.getDouble(static_cast<int>(k));
    schema.fields[added[k]].setNumber(r, stored);
    (*r.read_)[added[k]] = stored;
  }
  st.reset();
}

SqlValue Context::writtenValue(const Record& r, const FieldDef& f) const {
  SqlValue v = f.stored(r);
  if (f.kind == FieldKind::link && isGone(f.target, v)) return nullptr;
  return v;
}

std::optional<OutboxChange> Context::outboxChange(const Record& r, const RecordSchema& schema,
                                                  std::int64_t stamp) const {
  using S = Record::State;
  OutboxChange c;
  c.stamp = stamp;
  auto read = [&] {
    if (!schema.guarded || !r.read_) return;
    c.read.emplace();
    for (std::size_t i = 0; i < schema.fields.size(); ++i) c.read->emplace(schema.fields[i].name, (*r.read_)[i]);
  };
  if (r.state_ == S::inserted) {
    c.op = ChangeOp::insert;
    for (const auto& f : schema.fields) c.set.emplace(f.name, writtenValue(r, f));
  } else if (r.state_ == S::updated) {
    c.op = ChangeOp::update;
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
      if (!(r.dirty_ & (1u << i))) continue;
      const auto& f = schema.fields[i];
      if (f.merge == FieldMerge::additive)
        c.add[f.name] = f.number(r) - std::get<double>((*r.read_)[i]);
      else
        c.set.emplace(f.name, writtenValue(r, f));
    }
    if (c.set.empty() && c.add.empty()) return std::nullopt;
    read();
  } else if (r.state_ == S::deleted) {
    c.op = ChangeOp::remove;
    read();
  } else {
    return std::nullopt;
  }
  return c;
}

void Context::writeChanges() {
  using S = Record::State;
  const bool recording = recordsOutbox_ && container_.hasMetadata_ && outboxOn(*connection_);
  const std::int64_t stamp = recording ? microsOf(now()) : 0;
  std::vector<std::tuple<RecordType, std::int64_t, OutboxChange>> sent;
  // Deletions look rows up by their links through the indexes: only a save without them goes bulk.
  BulkInsert bulk(*connection_->connection);
  std::size_t inserted[kRecordTypeCount] = {};
  std::string insertSql[kRecordTypeCount];
  bool deletes = false;
  eachChanged(changed_, [&](Record& r) {
    if (r.state_ == S::inserted) ++inserted[static_cast<int>(r.type_)];
    deletes = deletes || r.state_ == S::deleted;
  });
  if (!deletes)
    for (int t = 0; t < kRecordTypeCount; ++t)
      bulk.dropIndexes(container_.schema(static_cast<RecordType>(t)), inserted[t]);
  eachChanged(changed_, [&](Record& r) {
    const auto& schema = container_.schema(r.type_);
    const int n = static_cast<int>(schema.fields.size());
    if (recording) {
      // Before writing: an update reads back the balances others added.
      if (auto change = outboxChange(r, schema, stamp)) sent.emplace_back(r.type_, r.key_, std::move(*change));
    }
    if (r.state_ == S::inserted) {
      std::string& sql = insertSql[static_cast<int>(r.type_)];
      if (sql.empty()) {
        sql = "INSERT INTO " + quoted(schema.table) + " (" + columnList(schema) + ") VALUES (?";
        for (int i = 0; i < n; ++i) sql += ", ?";
        sql += ")";
      }
      auto& st = connection_->statement(sql);
      st.bind(1, r.key_);
      for (int i = 0; i < n; ++i) schema.fields[i].bind(r, st, i + 2);
      st.run();
    } else if (r.state_ == S::updated) {
      writeUpdate(r, schema);
    } else if (r.state_ == S::deleted) {
      auto& del = connection_->statement("DELETE FROM " + quoted(schema.table) + " WHERE key = ?");
      del.bind(1, r.key_);
      del.run();
      if (connection_->connection->changes() == 0)
        throw StoreConflict("a " + describe(schema) + " record was deleted by another writer");
      // Nullify every stored reference to the deleted record.
      for (int t = 0; t < kRecordTypeCount; ++t) {
        const auto& other = container_.schema(static_cast<RecordType>(t));
        for (const auto& f : other.fields) {
          if (f.kind != FieldKind::link || f.target != r.type_) continue;
          auto& upd = connection_->statement("UPDATE " + quoted(other.table) + " SET " + quoted(f.name) +
                                             " = NULL WHERE " + quoted(f.name) + " = ?");
          upd.bind(1, r.key_);
          upd.run();
        }
      }
    }
  });
  bulk.buildIndexes();
  if (sent.empty()) return;
  const std::int64_t changeSet = nextOutboxSeq(*connection_);
  const std::string id = Uuid::random().toString();
  for (const auto& [type, key, change] : sent) appendOutbox(*connection_, changeSet, id, type, key, change);
}

void Context::finishSave() {
  ++savesMade_;
  using S = Record::State;
  for (auto& list : changed_) {
    for (Record* r : list) {
      if (r->state_ == S::deleted)
        r->state_ = S::removed;
      else if (r->state_ == S::inserted || r->state_ == S::updated)
        r->state_ = S::clean;
      r->dirty_ = 0;
      r->absolute_ = 0;
      r->read_.reset();
    }
    list.clear();
  }
}

// Takes in newer values first, so additive changes are rebased and untouched fields are fresh.
// Another writer can still commit between that and the transaction, which is why the conflict
// checks run inside it. Only a conflict discards the changes, since they rest on values that no
// longer hold.
void Context::save() {
  syncWithStore();
  if (!hasChanges()) return;
  try {
    // Declared outside the transaction so that the cache size is restored after the commit or
    // rollback.
    const CacheSizeKeeper cache(*connection_->connection);
    inTransaction(*connection_->connection, [&] {
      checkBeforeWriting();
      writeChanges();
    });
  } catch (const StoreConflict&) {
    discardChanges();
    throw;
  }
  finishSave();
}

bool Context::save(const std::function<void()>& prepare) {
  bool wrote = false;
  try {
    const CacheSizeKeeper cache(*connection_->connection);
    inTransaction(*connection_->connection, [&] {
      syncWithStore();
      prepare();
      if (!hasChanges()) return;
      checkBeforeWriting();
      writeChanges();
      wrote = true;
    });
  } catch (const StoreConflict&) {
    discardChanges();
    throw;
  }
  if (wrote) finishSave();
  return wrote;
}

void Context::discardChanges() {
  using S = Record::State;
  for (int t = 0; t < kRecordTypeCount; ++t) {
    auto& map = objects_[t];
    std::vector<std::int64_t> reread;
    for (Record* r : changed_[t]) {
      r->dirty_ = 0;
      r->absolute_ = 0;
      r->read_.reset();
      if (r->state_ == S::inserted) {
        // Back to a record of no context, as before its insert.
        auto keep = map.at(r->key_);
        map.erase(r->key_);
        r->context_ = nullptr;
        r->state_ = S::unowned;
      } else {
        r->state_ = S::clean;
        reread.push_back(r->key_);
      }
    }
    changed_[t].clear();
    std::set<std::int64_t> found;
    readKeys(static_cast<RecordType>(t), reread, [&](std::shared_ptr<Record> fresh) {
      found.insert(fresh->key_);
      takeIn(*map.at(fresh->key_), *fresh);
    });
    for (std::int64_t key : reread)
      if (!found.contains(key)) map.at(key)->state_ = S::removed;
  }
}

// ---- Container ----

Container::Container(std::filesystem::path file, std::vector<const RecordSchema*> schemas, StoreAccess access)
    : path_(std::move(file)) {
  schemas_.resize(kRecordTypeCount, nullptr);
  for (const auto* s : schemas) schemas_[static_cast<int>(s->type)] = s;

  std::error_code ec;
  auto folder = path_.parent_path();
  if (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) throw StoreError("cannot create the data folder " + folder.string() + ": " + ec.message());
  }
  bool exists = std::filesystem::exists(path_, ec);
  if (exists && !std::filesystem::is_regular_file(path_, ec)) throw StoreError(path_.string() + " is not a file");

  const SqlOpen first = chooseOpenMode(access, exists);
  if (first == SqlOpen::create) {
    // Made readable by the user alone; SQLite gives its -wal and -shm files the same mode.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  readOnly_ = first == SqlOpen::readOnly || first == SqlOpen::immutable;
  openMode_ = first == SqlOpen::create ? SqlOpen::readWrite : first;
  auto conn = std::make_unique<SqlConnection>(path_.string(), first);
  // Read before writing anything: a file that is not a store of ours must stay as it is.
  std::int64_t tables = conn->scalarInt("SELECT count(*) FROM sqlite_master");
  std::int64_t appId = conn->scalarInt("PRAGMA application_id");
  if (tables > 0 && appId != kApplicationId) throw StoreError(path_.string() + " is not a Brellow store");
  std::int64_t version = conn->scalarInt("PRAGMA user_version");
  if (version > kSchemaVersion) throw StoreError(path_.string() + " was written by a newer version of Brellow");
  if (!readOnly_) {
    // Before anything is written: a new store's page size is fixed for good by its first table.
    if (tables == 0) conn->exec("PRAGMA page_size = " + std::to_string(kPageSize));
    conn->exec("PRAGMA journal_mode = WAL");
    if (version != kSchemaVersion || appId != kApplicationId || !schemaIsCurrent(*conn)) createSchema(*conn);
  } else if (tables == 0) {
    throw StoreError(path_.string() + " holds no store yet and cannot be written");
  } else if (version < kSchemaVersion) {
    planMissingColumnViews(*conn);
    prepareConnection(*conn);
  }
  hasMetadata_ = conn->scalarInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Meta'") > 0;

  auto pooled = std::make_unique<PooledConnection>();
  pooled->connection = std::move(conn);
  pool_.push_back(std::move(pooled));
}

SqlOpen Container::chooseOpenMode(StoreAccess access, bool exists) {
  const std::string file = path_.string();
  if (!exists) {
    if (access == StoreAccess::readOnly) throw StoreError(file + " does not exist and cannot be created read-only");
    return SqlOpen::create;
  }
  bool writable = access == StoreAccess::automatic && ::access(file.c_str(), W_OK) == 0;
  struct stat store {};
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string side = file + suffix;
    // A side file that is missing is fine, also when another process's last connection removes
    // it between two looks: that is no reason to open the store read-only.
    if (!writable || ::access(side.c_str(), W_OK) == 0 || errno == ENOENT) continue;
    // Left read-only by an earlier read-only session; SQLite would refuse every write for it.
    writable =
        ::stat(file.c_str(), &store) == 0 && (::chmod(side.c_str(), store.st_mode & 0666) == 0 || errno == ENOENT);
  }
  if (writable) return SqlOpen::readWrite;
  // Without a -wal file (or with an empty one) the file holds everything, and reading it as
  // immutable makes no -wal or -shm file that would stay behind.
  std::error_code ec;
  auto walSize = std::filesystem::file_size(file + "-wal", ec);
  // A failing size lookup is taken to mean that there is no -wal file. If the file holds data, a
  // plain read-only connection is needed, because an immutable one would not see the changes still
  // in it.
  return ec || walSize == 0 ? SqlOpen::immutable : SqlOpen::readOnly;
}

// The main context returns its connection to the pool when destroyed, so it must go while the pool
// still exists.
Container::~Container() { main_.reset(); }

namespace {

// The name a "CREATE INDEX IF NOT EXISTS name ON ..." or "DROP INDEX IF EXISTS name" makes or removes.
std::string_view indexNameIn(std::string_view sql, std::string_view after) {
  // From "DROP INDEX IF EXISTS old" this gives "old", and from a CREATE statement the word before
  // " ON". An empty result means a statement of another kind.
  auto at = sql.find(after);
  if (at == std::string_view::npos) return {};
  sql.remove_prefix(at + after.size());
  return sql.substr(0, sql.find(' '));
}

bool hasColumn(SqlConnection& conn, const std::string& table, const std::string& column) {
  SqlStatement st(conn, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  st.bind(1, std::string_view(table));
  st.bind(2, std::string_view(column));
  return st.step();
}

}  // namespace

// Whether every table and index is there and no dropped index is left: then opening writes
// nothing, and so neither waits for another process's write nor makes a checkpoint at the end.
bool Container::schemaIsCurrent(SqlConnection& conn) const {
  std::set<std::string, std::less<>> names;
  SqlStatement st(conn, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
  while (st.step()) names.insert(st.getText(0));
  if (!names.contains("Meta") || !names.contains("Outbox") || !hasColumn(conn, "Outbox", "changeSetId")) return false;
  for (const auto* s : schemas_) {
    if (!s) continue;
    if (!names.contains(s->table)) return false;
    for (std::string_view idx : s->indexes) {
      if (auto made = indexNameIn(idx, "CREATE INDEX IF NOT EXISTS "); !made.empty()) {
        if (!names.contains(made)) return false;
      } else if (auto dropped = indexNameIn(idx, "DROP INDEX IF EXISTS "); !dropped.empty()) {
        if (names.contains(dropped)) return false;
      } else {
        return false;  // a statement of another kind: run them all
      }
    }
  }
  return true;
}

std::vector<std::pair<const RecordSchema*, std::vector<std::string>>> Container::missingColumns(
    SqlConnection& conn) const {
  std::vector<std::pair<const RecordSchema*, std::vector<std::string>>> out;
  for (const auto* s : schemas_) {
    if (!s) continue;
    std::set<std::string, std::less<>> present;
    SqlStatement st(conn, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, std::string_view(s->table));
    while (st.step()) present.insert(st.getText(0));
    if (present.empty()) continue;  // no table yet: made whole
    std::vector<std::string> missing;
    for (const auto& f : s->fields)
      if (!present.contains(f.name)) missing.push_back(f.name);
    if (!missing.empty()) out.emplace_back(s, std::move(missing));
  }
  return out;
}

void Container::planMissingColumnViews(SqlConnection& conn) {
  // Names resolve to the temporary schema first, so every statement reads the view instead.
  for (const auto& [s, missing] : missingColumns(conn)) {
    std::string sql = "CREATE TEMP VIEW " + quoted(s->table) + " AS SELECT *";
    for (const auto& name : missing) sql += ", NULL AS " + quoted(name);
    connectionSetup_.push_back(sql + " FROM main." + quoted(s->table));
  }
}

void Container::prepareConnection(SqlConnection& conn) const {
  for (const auto& sql : connectionSetup_) conn.exec(sql);
}

void Container::createSchema(SqlConnection& conn) {
  inTransaction(conn, [&] {
    // A field added after a store was made: its column is added empty, before the indexes that may name it.
    for (const auto& [s, missing] : missingColumns(conn))
      for (const auto& name : missing) conn.exec("ALTER TABLE " + quoted(s->table) + " ADD COLUMN " + quoted(name));
    for (const auto* s : schemas_) {
      if (!s) continue;
      std::string sql = "CREATE TABLE IF NOT EXISTS " + quoted(s->table) + " (key INTEGER PRIMARY KEY";
      for (const auto& f : s->fields) sql += ", " + quoted(f.name);
      sql += ")";
      conn.exec(sql);
      for (const auto& idx : s->indexes) conn.exec(idx);
    }
    // Added after the first release; older stores get it when they are next opened.
    conn.exec("CREATE TABLE IF NOT EXISTS Meta (key TEXT PRIMARY KEY, value TEXT)");
    conn.exec(
        "CREATE TABLE IF NOT EXISTS Outbox (seq INTEGER PRIMARY KEY AUTOINCREMENT, changeSet INTEGER NOT NULL, "
        "type INTEGER NOT NULL, key INTEGER NOT NULL, change TEXT NOT NULL, changeSetId TEXT)");
    // Added later: the rows written before it have none and are named when they are sent.
    if (!hasColumn(conn, "Outbox", "changeSetId")) conn.exec("ALTER TABLE Outbox ADD COLUMN changeSetId TEXT");
    conn.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
    conn.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
  });
}

std::unique_ptr<PooledConnection> Container::acquire() {
  {
    std::lock_guard lock(poolMutex_);
    if (!pool_.empty()) {
      auto c = std::move(pool_.back());
      pool_.pop_back();
      return c;
    }
  }
  auto c = std::make_unique<PooledConnection>();
  c->connection = std::make_unique<SqlConnection>(path_.string(), openMode_);
  prepareConnection(*c->connection);
  return c;
}

void Container::release(std::unique_ptr<PooledConnection> connection) {
  if (!connection) return;
  std::lock_guard lock(poolMutex_);
  pool_.push_back(std::move(connection));
}

std::optional<std::string> Container::metadata(const std::string& key) {
  if (!hasMetadata_) return std::nullopt;  // a store from before the table, opened read-only
  auto pooled = acquire();
  std::optional<std::string> value;
  try {
    auto& st = pooled->statement("SELECT value FROM Meta WHERE key = ?");
    st.bind(1, std::string_view(key));
    if (st.step()) value = st.getText(0);
    st.reset();
  } catch (...) {
    release(std::move(pooled));
    throw;
  }
  release(std::move(pooled));
  return value;
}

void Container::setMetadata(const std::string& key, const std::string& value) {
  if (!hasMetadata_) throw StoreError(path_.string() + " cannot be written: it is open read-only");
  auto pooled = acquire();
  try {
    auto& st = pooled->statement("INSERT OR REPLACE INTO Meta (key, value) VALUES (?, ?)");
    st.bind(1, std::string_view(key));
    st.bind(2, std::string_view(value));
    st.run();
  } catch (...) {
    release(std::move(pooled));
    throw;
  }
  release(std::move(pooled));
}

// Lends a connection to `work` and returns its result. The local guard gives the connection back
// on each way out, an exception included.
template <class F>
auto Container::withConnection(F&& work) {
  if (!hasMetadata_) throw StoreError(path_.string() + " cannot be written: it is open read-only");
  auto pooled = acquire();
  struct Release {
    Container& c;
    std::unique_ptr<PooledConnection>& p;
    ~Release() { c.release(std::move(p)); }
  } release{*this, pooled};
  return work(*pooled);
}

void Container::enableOutbox() {
  withConnection([&](PooledConnection& pc) {
    inTransaction(*pc.connection, [&] {
      if (outboxOn(pc)) return;
      const std::int64_t changeSet = nextOutboxSeq(pc);
      const std::string id = Uuid::random().toString();
      const std::int64_t stamp = microsOf(now());
      for (const auto* s : schemas_) {
        if (!s) continue;
        auto& st = pc.statement("SELECT " + columnList(*s) + " FROM " + quoted(s->table) + " ORDER BY key");
        while (st.step()) appendOutbox(pc, changeSet, id, s->type, st.getInt(0), insertOf(*s, st, stamp));
        st.reset();
      }
      auto& meta = pc.statement("INSERT OR REPLACE INTO Meta (key, value) VALUES (?, ?)");
      meta.bind(1, std::string_view(kOutboxMetaKey));
      meta.bind(2, std::string_view("on"));
      meta.run();
    });
  });
}

bool Container::outboxEnabled() {
  if (!hasMetadata_) return false;
  return withConnection([](PooledConnection& pc) { return outboxOn(pc); });
}

std::vector<OutboxRow> Container::outbox(std::size_t limit) {
  return withConnection([&](PooledConnection& pc) {
    std::vector<OutboxRow> rows;
    auto read = [&](SqlStatement& st) {
      try {
        while (st.step())
          rows.push_back({st.getInt(0), st.getInt(1), st.isNull(2) ? std::string() : st.getText(2),
                          static_cast<RecordType>(st.getInt(3)), st.getInt(4), OutboxChange::parse(st.getText(5))});
      } catch (...) {
        st.reset();
        throw;
      }
      st.reset();
    };
    const std::string columns = "SELECT seq, changeSet, changeSetId, type, key, change FROM Outbox ";
    auto& first = pc.statement(columns + "ORDER BY seq LIMIT ?");
    first.bind(1, static_cast<std::int64_t>(limit));
    read(first);
    if (rows.empty()) return rows;
    // The rest of the last save: a change set travels whole.
    auto& rest = pc.statement(columns + "WHERE changeSet = ? AND seq > ? ORDER BY seq");
    rest.bind(1, rows.back().changeSet);
    rest.bind(2, rows.back().seq);
    read(rest);
    return rows;
  });
}

std::size_t Container::outboxSize() {
  if (!hasMetadata_) return 0;
  return withConnection([](PooledConnection& pc) {
    return static_cast<std::size_t>(pc.connection->scalarInt("SELECT count(*) FROM Outbox"));
  });
}

// Removes this row and all older ones, so pass a seq only once everything up to it has been dealt
// with.
void Container::removeFromOutbox(std::int64_t seq) {
  withConnection([&](PooledConnection& pc) {
    auto& st = pc.statement("DELETE FROM Outbox WHERE seq <= ?");
    st.bind(1, seq);
    st.run();
  });
}

std::int64_t Container::lastChangeSet() {
  return withConnection([](PooledConnection& pc) { return nextOutboxSeq(pc) - 1; });
}

void Container::nameUnnamedChangeSets(const std::string& prefix) {
  withConnection([&](PooledConnection& pc) {
    auto& st = pc.statement("UPDATE Outbox SET changeSetId = ? || changeSet WHERE changeSetId IS NULL");
    st.bind(1, std::string_view(prefix));
    st.run();
  });
}

void Container::resendWhole(const std::vector<std::pair<RecordType, std::int64_t>>& records) {
  if (records.empty()) return;
  withConnection([&](PooledConnection& pc) {
    inTransaction(*pc.connection, [&] {
      const std::int64_t changeSet = nextOutboxSeq(pc);
      const std::string id = Uuid::random().toString();
      const std::int64_t stamp = microsOf(now());
      for (const auto& [type, key] : records) {
        const auto& s = schema(type);
        auto& st = pc.statement(selectByKey(s));
        st.bind(1, key);
        if (st.step()) appendOutbox(pc, changeSet, id, type, key, insertOf(s, st, stamp));
        st.reset();
      }
    });
  });
}

Context& Container::mainContext() {
  // Made on first use without a lock, so calls must not come from several threads at once.
  if (!main_) main_ = std::make_unique<Context>(*this);
  return *main_;
}

std::unique_ptr<Context> Container::newContext() { return std::make_unique<Context>(*this); }

}  // namespace brellow
