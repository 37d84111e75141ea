#pragma once

// An object store over SQLite: records are reference objects owned by a context,
// with an identity map, change tracking, typed fetches and all-or-nothing saves.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/outbox_change.h"
#include "platform/record_fields.h"
#include "platform/sqlite.h"

namespace brellow {

class Context;
class Container;

// What the store needs to know about one kind of record.
struct RecordSchema {
  RecordType type;
  std::string table;
  std::vector<FieldDef> fields;  // stored columns after "key", in field order
  // Run at every open: CREATE INDEX IF NOT EXISTS, and DROP INDEX IF EXISTS for replaced ones.
  std::vector<std::string> indexes;
  std::shared_ptr<Record> (*make)(std::int64_t key);  // a record with that key, fields unset
  // A save may update or delete such a record only while it is stored as this context read it:
  // what the save does was computed from those values.
  bool guarded = false;

  bool hasAdditiveField() const;
};

// Another writer changed or deleted what a save was about to change, or deleted a record it
// links to. Nothing of the save was written, and the context was reset to what is stored.
class StoreConflict : public StoreError {
 public:
  using StoreError::StoreError;
};

// A to-one reference: the other record's key, with the resolved object cached.
struct Link {
  std::int64_t key = 0;
  mutable Record* target = nullptr;
};

class Record : public std::enable_shared_from_this<Record> {
 public:
  virtual ~Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  RecordType recordType() const { return type_; }
  std::int64_t storeKey() const { return key_; }
  // The context the record lives in; none until it is inserted.
  Context* modelContext() const { return context_; }
  bool isDeleted() const { return state_ == State::deleted || state_ == State::removed; }

  // An owning handle to this record (records are always made shared).
  template <class T>
  static std::shared_ptr<T> handle(T* record) {
    return record ? std::static_pointer_cast<T>(record->shared_from_this()) : nullptr;
  }

  // The record a link points to; none when it does not exist or was deleted.
  Record* resolve(const Link& link, RecordType type) const;
  // The key to store for a link: none when the target is gone.
  std::optional<std::int64_t> storedKey(const Link& link, RecordType type) const;
  // How other records' JSON names this one (its id, or a currency's code).
  virtual void identityJson(nlohmann::ordered_json& out) const;

 protected:
  Record(RecordType type, std::int64_t key) : type_(type), key_(key) {}

  // Setters go through this: an unchanged value is not a change, so a save never writes back a
  // field this context did not change.
  template <class T, class V>
  void assign(T& member, V&& value, int field) {
    if (member == value) return;
    willChange(field);
    member = std::forward<V>(value);
  }
  void setLink(Link& link, Record* target, int field);

 private:
  friend class Context;
  enum class State : std::uint8_t { unowned, clean, inserted, updated, deleted, removed };
  // Called before stored field number `field` changes.
  void willChange(int field);
  const RecordSchema& schema() const;
  // The stored values as this context last read them, kept from the first change until the save.
  void keepStoredValues();

  RecordType type_;
  std::int64_t key_;
  Context* context_ = nullptr;
  State state_ = State::unowned;
  std::uint32_t dirty_ = 0;     // bit per field changed since read, for stored records
  std::uint32_t absolute_ = 0;  // bit per additive field whose value is written as it is (applyStored)
  std::unique_ptr<std::vector<SqlValue>> read_;
};

template <class T>
struct Predicate {
  std::string sql;  // a WHERE condition over the record's columns
  std::vector<SqlValue> params;
  std::function<bool(const T&)> matches;  // the same condition, for unsaved changes
};

template <class T>
Predicate<T> operator&&(const Predicate<T>& a, const Predicate<T>& b) {
  Predicate<T> p{"(" + a.sql + ") AND (" + b.sql + ")", a.params, nullptr};
  p.params.insert(p.params.end(), b.params.begin(), b.params.end());
  p.matches = [fa = a.matches, fb = b.matches](const T& r) { return fa(r) && fb(r); };
  return p;
}

template <class T>
Predicate<T> operator||(const Predicate<T>& a, const Predicate<T>& b) {
  Predicate<T> p{"(" + a.sql + ") OR (" + b.sql + ")", a.params, nullptr};
  p.params.insert(p.params.end(), b.params.begin(), b.params.end());
  p.matches = [fa = a.matches, fb = b.matches](const T& r) { return fa(r) || fb(r); };
  return p;
}

template <class T>
struct SortKey {
  std::string sql;                                 // an ORDER BY term, e.g. "date DESC"
  std::function<int(const T&, const T&)> compare;  // <0, 0, >0 in the same order
  // Optional: a number whose ascending order is this key's order, which makes large sorts cheap.
  std::function<std::int64_t(const T&)> rank;
};

template <class T>
struct FetchDescriptor {
  std::optional<Predicate<T>> predicate;
  std::vector<SortKey<T>> sortBy;
  std::optional<std::size_t> fetchLimit;
};

// One SQLite connection with its prepared statements, lent to one context at a time.
struct PooledConnection {
  std::unique_ptr<SqlConnection> connection;
  std::unordered_map<std::string, std::unique_ptr<SqlStatement>> statements;
  SqlStatement& statement(const std::string& sql);
};

// A unit of work: an identity map of records, their unsaved changes, and fetches that see them.
class Context {
 public:
  explicit Context(Container& container);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Container& container() const { return container_; }

  template <class T>
  std::vector<T*> fetch(const FetchDescriptor<T>& descriptor = {}) {
    auto raw = fetchRecords(T::kType, toRaw(descriptor));
    std::vector<T*> out;
    out.reserve(raw.size());
    for (Record* r : raw) out.push_back(static_cast<T*>(r));
    return out;
  }

  // The number of records a fetch with this predicate would return; counting stops at `atMost`.
  template <class T>
  std::size_t fetchCount(const std::optional<Predicate<T>>& predicate = std::nullopt,
                         std::optional<std::size_t> atMost = std::nullopt) {
    FetchDescriptor<T> d;
    d.predicate = predicate;
    d.fetchLimit = atMost;
    return countRecords(T::kType, toRaw(d));
  }

  // Reads columns of the stored rows without making objects, for sums and counts over many
  // rows: "SELECT columns FROM <table> [WHERE predicate] [GROUP BY groupBy] [ORDER BY orderBy]",
  // each result row handed to `row`. Unsaved changes of this context are not seen: check
  // hasChanges() first. Throws StoreError.
  using RowHandler = std::function<void(const SqlStatement& row)>;
  template <class T>
  void selectRows(const std::string& columns, const std::optional<Predicate<T>>& where, const std::string& groupBy,
                  const RowHandler& row) {
    selectRows<T>(columns, where, groupBy, std::string(), row);
  }
  template <class T>
  void selectRows(const std::string& columns, const std::optional<Predicate<T>>& where, const std::string& groupBy,
                  const std::string& orderBy, const RowHandler& row) {
    static const std::vector<SqlValue> none;
    selectRaw(T::kType, columns, where ? where->sql : std::string(), where ? where->params : none, groupBy, orderBy,
              row);
  }

  // Adds a new record (or one deleted earlier in this context). Throws if it lives in another context.
  void insert(const std::shared_ptr<Record>& record);
  // Deletes a record of this context; references to it read as none from now on.
  void remove(Record* record);
  // Writes every change in one transaction, or nothing. Fields are written only where this context
  // changed them; additive fields (balances) get the change added, so writers never lose each
  // other's updates. Throws StoreConflict when another writer changed or deleted a guarded record
  // this save changes, or a record it links to (the context is then reset to what is stored);
  // throws StoreError on other failures, the changes staying pending.
  void save();
  // A save whose changes are made by `prepare`, inside the save's write transaction: what it reads
  // of the store cannot change before the write. Returns whether anything was written.
  bool save(const std::function<void()>& prepare);
  bool hasChanges() const;
  // Drops every unsaved change: new records leave the context, changed and deleted ones read as stored.
  void discardChanges();

  // Takes in what other contexts and processes saved since: records held here are reloaded,
  // deleted ones dropped, changed ones keep their changes. Fetches and saves do this by
  // themselves; call it before using records already at hand.
  void mergeSavedChanges() { syncWithStore(); }
  // A number that moves when another connection (another context, another process) commits to
  // the store; this context's own saves leave it where it is.
  std::int64_t dataVersion();
  // How many saves of this context have written something.
  std::uint64_t savesMade() const { return savesMade_; }

  // The record with this store key, loading it if needed; none when it does not exist or was deleted.
  Record* object(RecordType type, std::int64_t key);

  // Whether this context's saves go to the outbox when the store keeps one (see
  // Container::enableOutbox). Off for changes that came from the cloud, so they are not sent back.
  void setRecordsOutbox(bool on) { recordsOutbox_ = on; }
  // Sets fields (by field number) to these stored values, as a change of this context; makes and
  // inserts the record with that key when there is none. Returns whether anything changed. An
  // additive field is written as this value, not as a change added to what another writer
  // stored meanwhile: read and apply inside one save(prepare).
  bool applyStored(RecordType type, std::int64_t key, const std::vector<std::pair<int, SqlValue>>& values);
  // Loads the records of these keys that the context does not hold yet, a few statements for
  // all of them, so that `object` then finds them at hand. Keys without a record are skipped.
  void prefetch(RecordType type, std::span<const std::int64_t> keys);

 private:
  friend class Record;
  friend class Container;

  struct RawFetch {
    std::string where;
    std::vector<SqlValue> params;
    std::function<bool(const Record&)> matches;
    std::string orderBy;
    std::function<bool(const Record&, const Record&)> less;
    std::function<std::int64_t(const Record&)> rank;  // set when one ranked key decides the order
    std::optional<std::size_t> limit;
  };

  template <class T>
  static RawFetch toRaw(const FetchDescriptor<T>& d) {
    RawFetch raw;
    if (d.predicate) {
      raw.where = d.predicate->sql;
      raw.params = d.predicate->params;
      raw.matches = [f = d.predicate->matches](const Record& r) { return f(static_cast<const T&>(r)); };
    }
    if (!d.sortBy.empty()) {
      for (const auto& key : d.sortBy) raw.orderBy += key.sql + ", ";
      raw.orderBy += "key";
      raw.less = [keys = d.sortBy](const Record& a, const Record& b) {
        for (const auto& key : keys) {
          int c = key.compare(static_cast<const T&>(a), static_cast<const T&>(b));
          if (c != 0) return c < 0;
        }
        return a.storeKey() < b.storeKey();
      };
      if (d.sortBy.size() == 1 && d.sortBy[0].rank)
        raw.rank = [f = d.sortBy[0].rank](const Record& r) { return f(static_cast<const T&>(r)); };
    }
    raw.limit = d.fetchLimit;
    return raw;
  }

  std::vector<Record*> fetchRecords(RecordType type, const RawFetch& fetch);
  std::size_t countRecords(RecordType type, const RawFetch& fetch);
  void selectRaw(RecordType type, const std::string& columns, const std::string& where,
                 const std::vector<SqlValue>& params, const std::string& groupBy, const std::string& orderBy,
                 const RowHandler& row);
  static void sortRecords(std::vector<Record*>& records, const RawFetch& fetch);
  void markChanged(Record* record);
  Record* adopt(std::shared_ptr<Record> record);
  std::shared_ptr<Record> loadRow(const RecordSchema& schema, const SqlStatement& row) const;
  std::size_t pendingCount(RecordType type) const;
  // Reloads what is held here when another connection committed since the last look.
  void syncWithStore();
  void reloadHeld();
  // Reads the stored rows of these keys, handing each loaded record to `found`.
  void readKeys(RecordType type, std::span<const std::int64_t> keys,
                const std::function<void(std::shared_ptr<Record>)>& found);
  void takeIn(Record& held, const Record& fresh);
  // Whether the record of that key is one this context deleted.
  bool isGone(RecordType type, const SqlValue& key) const;
  void checkBeforeWriting();
  void writeChanges();
  void writeUpdate(Record& r, const RecordSchema& schema);
  // What a save is about to write for this record, as an outbox entry.
  std::optional<OutboxChange> outboxChange(const Record& r, const RecordSchema& schema, std::int64_t stamp) const;
  SqlValue writtenValue(const Record& r, const FieldDef& f) const;
  void finishSave();

  Container& container_;
  std::unique_ptr<PooledConnection> connection_;
  std::unordered_map<std::int64_t, std::shared_ptr<Record>> objects_[kRecordTypeCount];
  std::vector<Record*> changed_[kRecordTypeCount];
  std::int64_t seenVersion_ = 0;
  std::uint64_t savesMade_ = 0;
  bool recordsOutbox_ = true;
};

// One change a save wrote, waiting to be sent to the cloud. The rows of one save share
// `changeSet` (this store's number for it, in the order of the saves) and `changeSetId` (its name
// everywhere; empty for rows written before change sets had names).
struct OutboxRow {
  std::int64_t seq = 0;
  std::int64_t changeSet = 0;
  std::string changeSetId;
  RecordType type = RecordType::currency;
  std::int64_t key = 0;
  OutboxChange change;
};

// How a container opens its file: read-only on request, else read-only only when this process
// may not write the file.
enum class StoreAccess { automatic, readOnly };

// The store file and the record types it holds. One per process in the app.
class Container {
 public:
  // Opens the store file, creating it (and its folder) when missing. A file that is not a
  // readable store of this app is left untouched and reported with StoreError.
  Container(std::filesystem::path file, std::vector<const RecordSchema*> schemas,
            StoreAccess access = StoreAccess::automatic);
  ~Container();

  // Nothing is written: every save fails with an error that names the file.
  bool isReadOnly() const { return readOnly_; }
  // Facts about the store itself rather than its records (such as which data repairs ran),
  // kept in the file and never mirrored. None when unset. Both throw StoreError.
  std::optional<std::string> metadata(const std::string& key);
  void setMetadata(const std::string& key, const std::string& value);

  // From now on every save also writes what it changed to the outbox, in its own transaction;
  // the records stored so far are put there as inserts. Does nothing when already on. Throws StoreError.
  void enableOutbox();
  bool outboxEnabled();
  // The oldest outbox rows, about `limit` of them: whole saves only. Throws StoreError.
  std::vector<OutboxRow> outbox(std::size_t limit);
  std::size_t outboxSize();
  // Removes the rows up to and including `seq`. Throws StoreError.
  void removeFromOutbox(std::int64_t seq);
  // The highest number given to an outbox row so far, even when it has left the outbox: no change
  // set made here has a higher one. Throws StoreError.
  std::int64_t lastChangeSet();
  // Names the change sets that have no name yet: `prefix` followed by their number. Throws StoreError.
  void nameUnnamedChangeSets(const std::string& prefix);
  // Puts these stored records in the outbox again, whole, as one change set (records that are
  // not stored are skipped). Throws StoreError.
  void resendWhole(const std::vector<std::pair<RecordType, std::int64_t>>& records);

  Context& mainContext();
  std::unique_ptr<Context> newContext();
  const std::filesystem::path& path() const { return path_; }
  const RecordSchema& schema(RecordType type) const { return *schemas_[static_cast<int>(type)]; }

 private:
  friend class Context;
  std::unique_ptr<PooledConnection> acquire();
  void release(std::unique_ptr<PooledConnection> connection);
  // Runs `work` on a pooled connection.
  template <class F>
  auto withConnection(F&& work);
  bool schemaIsCurrent(SqlConnection& conn) const;
  void createSchema(SqlConnection& conn);
  // The fields an older store's table lacks, by table.
  std::vector<std::pair<const RecordSchema*, std::vector<std::string>>> missingColumns(SqlConnection& conn) const;
  // A read-only store from before a field was added reads it as none through a view per table.
  void planMissingColumnViews(SqlConnection& conn);
  void prepareConnection(SqlConnection& conn) const;
  SqlOpen chooseOpenMode(StoreAccess access, bool exists);

  std::filesystem::path path_;
  SqlOpen openMode_ = SqlOpen::readWrite;
  bool readOnly_ = false;
  bool hasMetadata_ = false;
  std::vector<const RecordSchema*> schemas_;
  std::vector<std::string> connectionSetup_;  // run on every connection this container opens

  std::mutex poolMutex_;
  std::vector<std::unique_ptr<PooledConnection>> pool_;
  std::unique_ptr<Context> main_;
};

}  // namespace brellow
