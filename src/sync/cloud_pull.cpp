/*
 * Moves rows from the cloud tables into the local store. readFeed and readRecords turn query
 * results into CloudRow values through the same column list, and applyCloudRows merges those with
 * the changes still waiting in the outbox. The merge runs in one context with outbox recording
 * off, otherwise pulled rows would be queued to go back out. It sets plain fields, then links,
 * then deletes, and saves once if anything differs.
 */
#include "sync/cloud_pull.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using namespace cloud_column;

// Record types in an order where link targets come first.
constexpr RecordType kApplyOrder[] = {RecordType::currency, RecordType::category, RecordType::account,
                                      RecordType::entry, RecordType::budget};

// Fixes the column order that readRows depends on: key at 0, deleted at 1, then the fields from 2
// on in schema order.
std::string selectColumns(const RecordSchema& s) {
  std::string sql = "SELECT " + quotedName(key) + ", " + quotedName(deleted);
  for (const auto& f : s.fields) sql += ", " + quotedName(f.name);
  return sql + " FROM " + cloudTable(s);
}

void readRows(const PgResult& result, const RecordSchema& s, std::vector<CloudRow>& out) {
  for (int r = 0; r < result.rows(); ++r) {
    CloudRow row{s.type, std::stoll(result.text(r, 0)), result.text(r, 1) == "t", {}};
    row.values.reserve(s.fields.size());
    for (std::size_t i = 0; i < s.fields.size(); ++i)
      row.values.push_back(storedFromCloud(result.optionalText(r, static_cast<int>(i + 2)), s.fields[i].kind));
    out.push_back(std::move(row));
  }
}

// What this device changed and has not sent yet, by record.
struct Pending {
  std::set<std::string> fields;
  std::map<std::string, double> added;
};

// Sums additive changes across rows, so waiting changes of 5 and -2 to one field give 3. For set
// fields the names are enough, as the store already has the values.
std::map<std::pair<int, std::int64_t>, Pending> pendingChanges(Container& container) {
  std::map<std::pair<int, std::int64_t>, Pending> out;
  for (const auto& row : container.outbox(static_cast<std::size_t>(-1) >> 1)) {
    auto change = nlohmann::json::parse(row.change, nullptr, false);
    if (!change.is_object()) continue;
    auto& p = out[{static_cast<int>(row.type), row.key}];
    if (change.contains("set"))
      for (const auto& [name, value] : change["set"].items()) p.fields.insert(name);
    if (change.contains("add"))
      for (const auto& [name, value] : change["add"].items())
        if (value.is_number()) p.added[name] += value.get<double>();
  }
  return out;
}

}  // namespace

// The range is half open: with cursor 100 and fence 120 this reads transactions 100 to 119, and
// the next call starts at 120. The fence and the tables must come from one snapshot, hence the
// repeatable read.
FeedPage readFeed(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& cursor) {
  FeedPage page;
  pg.transaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", [&] {
    // The snapshot's xmin: every transaction below it has ended, so nothing can still appear there.
    page.fence = pg.exec("SELECT pg_snapshot_xmin(pg_current_snapshot())::text").text(0, 0);
    for (RecordType type : kApplyOrder) {
      const auto& s = *schemas[static_cast<int>(type)];
      readRows(pg.exec(selectColumns(s) + " WHERE " + quotedName(xid) + " >= $1::xid8 AND " + quotedName(xid) +
                           " < $2::xid8",
                       {cursor, page.fence}),
               s, page.rows);
    }
  });
  return page;
}

std::vector<CloudRow> readRecords(PgConnection& pg, const std::vector<const RecordSchema*>& schemas,
                                  const std::vector<std::pair<RecordType, std::int64_t>>& keys) {
  std::vector<CloudRow> out;
  for (RecordType type : kApplyOrder) {
    std::set<std::int64_t> wanted;
    for (const auto& [t, k] : keys)
      if (t == type) wanted.insert(k);
    if (wanted.empty()) continue;
    std::string array = "{";
    for (std::int64_t k : wanted) array += (array.size() > 1 ? "," : "") + std::to_string(k);
    array += "}";
    const auto& s = *schemas[static_cast<int>(type)];
    const std::size_t before = out.size();
    readRows(pg.exec(selectColumns(s) + " WHERE " + quotedName(key) + " = ANY($1::bigint[])", {array}), s, out);
    // Whatever stays in wanted was not found: asked for 4 and 9 when the cloud holds just 4, key 9
    // comes back as a deleted row without values.
    for (std::size_t i = before; i < out.size(); ++i) wanted.erase(out[i].key);
    for (std::int64_t k : wanted) out.push_back({type, k, true, {}});
  }
  return out;
}

std::size_t applyCloudRows(Container& container, const std::vector<CloudRow>& rows,
                           const std::function<void()>& willChange) {
  if (rows.empty()) return 0;
  const auto pending = pendingChanges(container);
  auto ctx = container.newContext();
  ctx->setRecordsOutbox(false);
  // A set, so a record touched in both passes counts once.
  std::set<std::pair<int, std::int64_t>> changed;

  auto valuesOf = [&](const CloudRow& row, bool links) {
    const auto& s = container.schema(row.type);
    auto it = pending.find({static_cast<int>(row.type), row.key});
    std::vector<std::pair<int, SqlValue>> values;
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      const auto& f = s.fields[i];
      if ((f.kind == FieldKind::link) != links) continue;
      SqlValue v = row.values[i];
      if (it != pending.end()) {
        if (f.merge == FieldMerge::additive) {
          auto added = it->second.added.find(f.name);
          // A cloud value of 100 with a waiting change of 5 gives 105 here; the push later adds
          // the same 5 in the cloud, so both sides meet.
          if (added != it->second.added.end()) v = std::get<double>(v) + added->second;
        } else if (it->second.fields.contains(f.name)) {
          continue;
        }
      }
      // A link to a record that is not here reads as none.
      if (f.kind == FieldKind::link && std::holds_alternative<std::int64_t>(v) &&
          !ctx->object(f.target, std::get<std::int64_t>(v)))
        v = nullptr;
      values.emplace_back(static_cast<int>(i), std::move(v));
    }
    return values;
  };

  // Records first, then the links between them, so a link may point at a record of the same pull.
  for (bool links : {false, true}) {
    for (const auto& row : rows) {
      if (row.deleted) continue;
      // Values are read by field position, so a row of another length cannot be applied.
      if (row.values.size() != container.schema(row.type).fields.size()) continue;
      if (ctx->applyStored(row.type, row.key, valuesOf(row, links)))
        changed.insert({static_cast<int>(row.type), row.key});
    }
  }
  // Waiting local changes are not consulted here: a deletion in the cloud wins over an edit on
  // this device.
  for (const auto& row : rows) {
    if (!row.deleted) continue;
    if (Record* r = ctx->object(row.type, row.key)) {
      ctx->remove(r);
      changed.insert({static_cast<int>(row.type), row.key});
    }
  }
  if (changed.empty()) return 0;
  // Must come before the save, because the mirror announces the start of the import from this
  // call.
  if (willChange) willChange();
  ctx->save();
  return changed.size();
}

}  // namespace brellow
