/*
 * Reads rows from the PostgreSQL tables and merges them into the local store. readFeed and
 * readRecords yield CloudRow lists; applyCloudRows runs an Applier inside one context save, which
 * gathers the unsent outbox, refuses bad rows, writes fields, links and deletions, and last undoes
 * changes the cloud has no row for. The Applier collects its results in its members, so prepare()
 * has to run before outcome(). Records to send again are queued only once the save has returned.
 */
#include "sync/cloud_pull.h"

#include <algorithm>
#include <map>
#include <set>

#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using namespace cloud_column;

// Record types in an order where link targets come first.
constexpr RecordType kApplyOrder[] = {RecordType::currency, RecordType::category, RecordType::account,
                                      RecordType::entry, RecordType::budget};

// What this device changed and has not sent yet, by record.
struct Pending {
  std::set<std::string> fields;
  std::map<std::string, double> added;
  bool deleted = false;
};

std::map<RecordRef, Pending> pendingChanges(Container& container) {
  std::map<RecordRef, Pending> out;
  for (const auto& row : container.outbox(static_cast<std::size_t>(-1) >> 1)) {
    auto& p = out[{row.type, row.key}];
    for (const auto& [name, value] : row.change.set) p.fields.insert(name);
    // A new name starts at 0, and the sum is rounded after each step: +10.50 and then -3.25 leave
    // 7.25 to add to the cloud's balance.
    for (const auto& [name, value] : row.change.add) p.added[name] = onMoneyGrid(p.added[name] + value);
    p.deleted = p.deleted || row.change.op == ChangeOp::remove;
  }
  return out;
}

class Applier {
 public:
  Applier(Container& container, Context& ctx, const std::vector<CloudRow>& rows, const std::vector<Retake>& retaken)
      : container_(container), ctx_(ctx), rows_(rows), retaken_(retaken) {}

  // Runs inside the save. pending_ has to be filled first, because check() and valuesOf() both
  // consult it; willChange is called only when something changed.
  void prepare(const std::function<void()>& willChange) {
    pending_ = pendingChanges(container_);
    check();
    // Records first, then the links between them, so a link may point at a record of the same pull.
    for (bool links : {false, true})
      for (const CloudRow* row : live_)
        if (ctx_.applyStored(row->type, row->key, valuesOf(*row, links))) changed_.insert({row->type, row->key});
    // Deletions come after the live rows, so a link that the same pull moves off a deleted record
    // has already moved.
    for (const CloudRow& row : rows_) {
      if (!row.deleted || refusedKeys_.contains({row.type, row.key})) continue;
      if (Record* r = ctx_.object(row.type, row.key)) {
        ctx_.remove(r);
        changed_.insert({row.type, row.key});
      }
    }
    undoWhatTheCloudLacks();
    if (!changed_.empty() && willChange) willChange();
  }

  PullOutcome outcome() const {
    PullOutcome out;
    out.changed = changed_.size();
    out.refused = refused_;
    for (const CloudRow& row : rows_)
      if (!refusedKeys_.contains({row.type, row.key})) out.taken.emplace_back(row.type, row.key);
    out.resend = resend_;
    return out;
  }

 private:
  const RecordSchema& schema(RecordType t) const { return container_.schema(t); }

  // Only the first reason for a record is kept, so each refused record is listed once.
  void refuse(const CloudRow& row, std::string why) {
    if (refusedKeys_.insert({row.type, row.key}).second) refused_.push_back({{row.type, row.key}, std::move(why)});
  }

  // Every row against the rules, then every link against the records there will be, until no
  // refused row leaves a link without its record.
  void check() {
    std::set<RecordRef> inRows;
    for (const CloudRow& row : rows_) {
      if (auto why = cloudRowError(schema(row.type), row)) refuse(row, *why);
      inRows.insert({row.type, row.key});
    }
    // Each pass leaves out the rows refused before it. If account 3 is not here and its row is
    // refused, entry 5 linking to it is refused as well, and the next pass looks for links to
    // entry 5. A pass repeats only after refusing a row, so the loop ends.
    for (bool again = true; again;) {
      again = false;
      std::set<RecordRef> live, gone;
      for (const CloudRow& row : rows_)
        if (!refusedKeys_.contains({row.type, row.key})) (row.deleted ? gone : live).insert({row.type, row.key});
      // The pull outweighs the store: a record deleted by these rows does not count even if it is
      // still here. A refused row is in neither set, so the store decides.
      auto exists = [&](const RecordRef& r) {
        if (live.contains(r)) return true;
        if (gone.contains(r)) return false;
        return ctx_.object(r.first, r.second) != nullptr;
      };
      for (const CloudRow& row : rows_) {
        if (row.deleted || refusedKeys_.contains({row.type, row.key})) continue;
        const auto& fields = schema(row.type).fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const auto* key = std::get_if<std::int64_t>(&row.values[i]);
          if (fields[i].kind != FieldKind::link || !key) continue;
          const RecordRef target{fields[i].target, *key};
          // A target this device deleted but has not sent is let through, since valuesOf() turns
          // the link into none.
          if (exists(target) || isPendingDeletion(target)) continue;
          refuse(row, "the " + fields[i].name + " links to a record that does not exist");
          again = true;
          break;
        }
      }
    }
    for (const CloudRow& row : rows_)
      if (!row.deleted && !refusedKeys_.contains({row.type, row.key})) live_.push_back(&row);
  }

  bool isPendingDeletion(const RecordRef& r) const {
    auto it = pending_.find(r);
    return it != pending_.end() && it->second.deleted;
  }

  std::vector<std::pair<int, SqlValue>> valuesOf(const CloudRow& row, bool links) {
    const auto& s = schema(row.type);
    auto it = pending_.find({row.type, row.key});
    std::vector<std::pair<int, SqlValue>> values;
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      const auto& f = s.fields[i];
      if ((f.kind == FieldKind::link) != links) continue;
      SqlValue v = row.values[i];
      if (it != pending_.end()) {
        if (f.merge == FieldMerge::additive) {
          auto added = it->second.added.find(f.name);
          // A cloud balance of 100 with an unsent -20 is stored as 80; the outbox still holds the
          // -20.
          if (added != it->second.added.end()) v = onMoneyGrid(std::get<double>(v) + added->second);
        } else if (it->second.fields.contains(f.name)) {
          continue;
        }
      }
      // A link to a record this device deleted and has not sent yet reads as none.
      if (const auto* key = std::get_if<std::int64_t>(&v); key && isPendingDeletion({f.target, *key})) v = nullptr;
      values.emplace_back(static_cast<int>(i), std::move(v));
    }
    return values;
  }

  // A record the cloud holds no row of is not deleted: this device's change of it goes, and the
  // record is sent again as it then is.
  void undoWhatTheCloudLacks() {
    // A retaken record with a row among rows_, even a deleted or refused one, is not undone here.
    std::set<RecordRef> inRows;
    for (const CloudRow& row : rows_) inRows.insert({row.type, row.key});
    std::map<RecordRef, std::vector<const Retake*>> lacking;
    for (const Retake& r : retaken_)
      if (!inRows.contains(r.record)) lacking[r.record].push_back(&r);
    for (const auto& [ref, changes] : lacking) {
      Record* record = ctx_.object(ref.first, ref.second);
      if (!record) continue;
      bool made = false;
      // One insert among the changes means this device made the record, so it is removed whole and
      // not queued to be sent again.
      for (const Retake* c : changes) made = made || c->op == ChangeOp::insert;
      if (made) {
        ctx_.remove(record);
        changed_.insert(ref);
        continue;
      }
      const auto& s = schema(ref.first);
      std::vector<std::pair<int, SqlValue>> undone;
      for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const auto& f = s.fields[i];
        double takenBack = 0;
        std::optional<SqlValue> before;
        // The earliest read is what the first of the changes was made from.
        for (const Retake* c : changes) {
          if (auto added = c->add.find(f.name); added != c->add.end()) takenBack += added->second;
          // Takes the first value found, so the changes of a record must come oldest first.
          if (c->read && !before)
            if (auto it = c->read->find(f.name); it != c->read->end()) before = it->second;
        }
        // The amounts are subtracted instead of an old value restored, so other changes of the
        // balance stay: 130 with 20 and 10 taken back becomes 100. Amounts that cancel out fall
        // through to the value read, if any.
        if (f.merge == FieldMerge::additive && takenBack != 0)
          undone.emplace_back(static_cast<int>(i), onMoneyGrid(f.number(*record) - takenBack));
        else if (before)
          undone.emplace_back(static_cast<int>(i), *before);
      }
      if (ctx_.applyStored(ref.first, ref.second, undone)) changed_.insert(ref);
      resend_.push_back(ref);
    }
  }

  Container& container_;
  Context& ctx_;
  const std::vector<CloudRow>& rows_;
  const std::vector<Retake>& retaken_;
  std::map<RecordRef, Pending> pending_;
  // Points into rows_, which must not change while the Applier lives.
  std::vector<const CloudRow*> live_;
  std::set<RecordRef> refusedKeys_, changed_;
  std::vector<RefusedRow> refused_;
  std::vector<RecordRef> resend_;
};

}  // namespace

void cutPage(CloudFeedPage& page, std::size_t limit) {
  std::sort(page.rows.begin(), page.rows.end(),
            [](const CloudRow& a, const CloudRow& b) { return feedPosition(a) < feedPosition(b); });
  // Up to limit rows means nothing is cut and next is not touched. With limit 2 and three rows,
  // the third is dropped and next becomes the position of the second, after which the following
  // read goes on.
  if (page.rows.size() <= limit) return;
  page.rows.resize(limit);
  page.next = feedPosition(page.rows.back());
}

CloudFeedPage readFeed(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& cursor,
                       const std::optional<FeedPosition>& after, std::size_t limit) {
  CloudFeedPage page;
  // One snapshot serves the fence and all the tables, so a push that commits between two of the
  // queries is seen by none of them.
  pg.transaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", [&] {
    page.fence = pg.exec(std::string("SELECT value FROM ") + kMetaTable + " WHERE key = 'commitSeq'").text(0, 0);
    for (RecordType type : kApplyOrder) {
      const auto& s = *schemas[static_cast<int>(type)];
      std::string sql =
          selectCloudRows(s) + " WHERE " + quotedName(seq) + " > $1::bigint AND " + quotedName(seq) + " <= $2::bigint";
      std::vector<PgParam> params{cursor, page.fence};
      if (after) {
        // In feed order: commit, type, key.
        const int t = static_cast<int>(type);
        params.push_back(std::to_string(after->seq));
        // Within the commit where the last page stopped, types with a higher number have not been
        // handed out yet, so they start at that commit itself; lower ones are done and start after
        // it; the same type goes on by key.
        if (t > after->type) sql += " AND " + quotedName(seq) + " >= $3::bigint";
        if (t < after->type) sql += " AND " + quotedName(seq) + " > $3::bigint";
        if (t == after->type) {
          params.push_back(std::to_string(after->key));
          sql += " AND (" + quotedName(seq) + ", " + quotedName(key) + ") > ($3::bigint, $4::bigint)";
        }
      }
      // One table may fill the page alone, so each is asked for the full limit, and the one row
      // more tells cutPage() that something is left. A whole feed is not sorted and stays in
      // kApplyOrder.
      if (limit != kWholeFeed)
        sql += " ORDER BY " + quotedName(seq) + ", " + quotedName(key) + " LIMIT " + std::to_string(limit + 1);
      auto rows = readCloudRows(pg.exec(sql, params), s);
      page.rows.insert(page.rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
  });
  if (limit != kWholeFeed) cutPage(page, limit);
  return page;
}

std::vector<CloudRow> readRecords(PgConnection& pg, const std::vector<const RecordSchema*>& schemas,
                                  const std::vector<RecordRef>& keys) {
  std::vector<CloudRow> out;
  for (RecordType type : kApplyOrder) {
    // The set drops duplicate keys, and a type without keys costs no query.
    std::set<std::int64_t> wanted;
    for (const auto& [t, k] : keys)
      if (t == type) wanted.insert(k);
    auto rows = cloudRowsByKey(pg, *schemas[static_cast<int>(type)], {wanted.begin(), wanted.end()}, false);
    out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return out;
}

PullOutcome applyCloudRows(Container& container, const std::vector<CloudRow>& rows, const std::vector<Retake>& retaken,
                           const std::function<void()>& willChange) {
  if (rows.empty() && retaken.empty()) return {};
  auto ctx = container.newContext();
  ctx->setRecordsOutbox(false);
  Applier applier(container, *ctx, rows, retaken);
  ctx->save([&] { applier.prepare(willChange); });
  PullOutcome out = applier.outcome();
  container.resendWhole(out.resend);
  return out;
}

}  // namespace brellow
