#include "sync/cloud_push.h"

#include <nlohmann/json.hpp>

#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;
using namespace cloud_column;

// Held by every push, so that pushes apply one after another: no deadlocks between devices, and
// "later" means later at the server.
constexpr const char* kPushLock = "4221516902";
// Rows of one multi-row INSERT; keeps the parameters well under the protocol's limit.
constexpr std::size_t kInsertChunk = 500;

// The change set conflicts with what another device wrote.
struct Refused {};

SqlValue valueOf(const json& j) {
  if (j.is_null()) return nullptr;
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_float()) return j.get<double>();
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_boolean()) return std::int64_t{j.get<bool>()};
  return nullptr;
}

struct Change {
  const OutboxRow* row;
  json body;
};

class Pusher {
 public:
  Pusher(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device)
      : pg_(pg), schemas_(schemas), device_(device) {}

  void apply(const std::vector<Change>& changes) {
    for (std::size_t i = 0; i < changes.size();) {
      // Inserts of one type in a row go in one statement.
      std::size_t j = i;
      while (j < changes.size() && changes[j].body["op"] == "insert" && changes[j].row->type == changes[i].row->type &&
             j - i < kInsertChunk)
        ++j;
      if (j > i) {
        insert(std::vector<Change>(changes.begin() + i, changes.begin() + j));
        i = j;
      } else {
        changeOrDelete(changes[i]);
        ++i;
      }
    }
  }

 private:
  const RecordSchema& schema(RecordType type) const { return *schemas_[static_cast<int>(type)]; }

  void insert(const std::vector<Change>& changes) {
    const auto& s = schema(changes.front().row->type);
    std::string sql = "INSERT INTO " + cloudTable(s) + " (" + quotedName(key);
    for (const auto& f : s.fields) sql += ", " + quotedName(f.name);
    sql += ", " + quotedName(stamps) + ", " + quotedName(modified) + ", " + quotedName(device) + ") VALUES ";
    std::vector<PgParam> params;
    for (std::size_t r = 0; r < changes.size(); ++r) {
      const auto& c = changes[r];
      const auto stamp = c.body["stamp"].get<std::int64_t>();
      json fieldStamps = json::object();
      sql += r ? ", (" : "(";
      auto next = [&](PgParam p) {
        params.push_back(std::move(p));
        return "$" + std::to_string(params.size());
      };
      sql += next(std::to_string(c.row->key));
      const json& set = c.body["set"];
      for (const auto& f : s.fields) {
        sql += ", " + next(cloudParam(set.contains(f.name) ? valueOf(set[f.name]) : SqlValue(nullptr), f.kind));
        fieldStamps[f.name] = stamp;
      }
      sql += ", " + next(fieldStamps.dump()) + "::jsonb";
      sql += ", " + next(std::to_string(stamp));
      sql += ", " + next(device_) + ")";
    }
    // Already there: a retried insert, or the same record made on two devices; the first stays.
    sql += " ON CONFLICT (" + quotedName(key) + ") DO NOTHING";
    pg_.exec(sql, params);
  }

  void changeOrDelete(const Change& c) {
    const auto& s = schema(c.row->type);
    const std::string table = cloudTable(s);
    const std::string op = c.body["op"];
    const auto stamp = c.body["stamp"].get<std::int64_t>();
    const std::string keyText = std::to_string(c.row->key);

    std::string select = "SELECT " + quotedName(stamps) + "::text, " + quotedName(deleted);
    for (const auto& f : s.fields) select += ", " + quotedName(f.name);
    select += " FROM " + table + " WHERE " + quotedName(key) + " = $1 FOR UPDATE";
    auto row = pg_.exec(select, {keyText});
    if (row.rows() == 0) {
      // The cloud never had it (or it is long gone): this device must take the cloud's word.
      if (op == "delete") return;
      throw Refused{};
    }
    if (row.text(0, 1) == "t") {
      // A deletion wins over a change. A guarded change moved balances by the record's old
      // values, so it goes back as a whole.
      if (op != "delete" && s.guarded) throw Refused{};
      return;
    }
    if (s.guarded && c.body.contains("read")) {
      const json& read = c.body["read"];
      for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const auto& f = s.fields[i];
        if (!read.contains(f.name)) continue;
        if (storedFromCloud(row.optionalText(0, static_cast<int>(i + 2)), f.kind) != valueOf(read[f.name]))
          throw Refused{};
      }
    }
    if (op == "delete") {
      remove(s, keyText, stamp);
      return;
    }

    json fieldStamps = json::parse(row.text(0, 0), nullptr, false);
    if (!fieldStamps.is_object()) fieldStamps = json::object();
    std::string sql = "UPDATE " + table + " SET ";
    std::vector<PgParam> params{keyText};
    auto next = [&](PgParam p) {
      params.push_back(std::move(p));
      return "$" + std::to_string(params.size());
    };
    bool any = false;
    for (const auto& f : s.fields) {
      const std::string col = quotedName(f.name);
      if (c.body.contains("add") && c.body["add"].contains(f.name)) {
        // Changes of additive fields (balances) add up, whoever was later.
        sql += (any ? ", " : "") + col + " = coalesce(" + col + ", 0) + " +
               next(cloudParam(valueOf(c.body["add"][f.name]), f.kind));
        any = true;
      } else if (c.body.contains("set") && c.body["set"].contains(f.name)) {
        // Last writer wins, field by field, by modification stamp.
        const std::int64_t current = fieldStamps.value(f.name, std::int64_t{0});
        if (current > stamp) continue;
        sql += (any ? ", " : "") + col + " = " + next(cloudParam(valueOf(c.body["set"][f.name]), f.kind));
        fieldStamps[f.name] = stamp;
        any = true;
      }
    }
    if (!any) return;
    sql += ", " + quotedName(stamps) + " = " + next(fieldStamps.dump()) + "::jsonb, " + quotedName(modified) +
           " = greatest(" + quotedName(modified) + ", " + next(std::to_string(stamp)) + "), " + quotedName(device) +
           " = " + next(device_) + ", " + quotedName(xid) + " = pg_current_xact_id() WHERE " + quotedName(key) +
           " = $1";
    pg_.exec(sql, params);
  }

  void remove(const RecordSchema& s, const std::string& keyText, std::int64_t stamp) {
    pg_.exec("UPDATE " + cloudTable(s) + " SET " + quotedName(deleted) + " = true, " + quotedName(modified) +
                 " = greatest(" + quotedName(modified) + ", $2), " + quotedName(device) + " = $3, " + quotedName(xid) +
                 " = pg_current_xact_id() WHERE " + quotedName(key) + " = $1",
             {keyText, std::to_string(stamp), device_});
    // The cloud keeps the store's rule: references to a deleted record are cleared.
    for (const auto* other : schemas_) {
      for (const auto& f : other->fields) {
        if (f.kind != FieldKind::link || f.target != s.type) continue;
        pg_.exec("UPDATE " + cloudTable(*other) + " SET " + quotedName(f.name) + " = NULL, " + quotedName(xid) +
                     " = pg_current_xact_id() WHERE " + quotedName(f.name) + " = $1",
                 {keyText});
      }
    }
  }

  PgConnection& pg_;
  const std::vector<const RecordSchema*>& schemas_;
  const std::string& device_;
};

}  // namespace

PushResult pushChanges(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
                       const std::vector<OutboxRow>& rows) {
  PushResult result;
  if (rows.empty()) return result;
  // The rows grouped by change set, in order.
  std::vector<std::vector<Change>> sets;
  for (const auto& row : rows) {
    if (sets.empty() || sets.back().front().row->changeSet != row.changeSet) sets.emplace_back();
    sets.back().push_back({&row, json::parse(row.change)});
  }
  Pusher pusher(pg, schemas, device);
  pg.transaction("BEGIN", [&] {
    pg.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kPushLock});
    pg.exec(
        "INSERT INTO \"CD_Devices\" (device, \"lastChangeSet\", seen) VALUES ($1, 0, 0) ON CONFLICT (device) DO "
        "NOTHING",
        {device});
    auto last = pg.exec("SELECT \"lastChangeSet\" FROM \"CD_Devices\" WHERE device = $1", {device});
    const std::int64_t applied = std::stoll(last.text(0, 0));
    for (const auto& set : sets) {
      const std::int64_t id = set.front().row->changeSet;
      if (id <= applied) continue;  // sent before; its answer is in CD_Refused
      pg.exec("SAVEPOINT change_set");
      try {
        pusher.apply(set);
      } catch (const Refused&) {
        pg.exec("ROLLBACK TO SAVEPOINT change_set");
        pg.exec("INSERT INTO \"CD_Refused\" (device, \"changeSet\") VALUES ($1, $2) ON CONFLICT DO NOTHING",
                {device, std::to_string(id)});
      }
      pg.exec("RELEASE SAVEPOINT change_set");
    }
    pg.exec("UPDATE \"CD_Devices\" SET \"lastChangeSet\" = greatest(\"lastChangeSet\", $2) WHERE device = $1",
            {device, std::to_string(sets.back().front().row->changeSet)});
    auto refused =
        pg.exec("SELECT \"changeSet\" FROM \"CD_Refused\" WHERE device = $1 AND \"changeSet\" BETWEEN $2 AND $3",
                {device, std::to_string(sets.front().front().row->changeSet),
                 std::to_string(sets.back().front().row->changeSet)});
    std::vector<std::int64_t> refusedIds;
    for (int i = 0; i < refused.rows(); ++i) refusedIds.push_back(std::stoll(refused.text(i, 0)));
    for (const auto& set : sets) {
      const bool wasRefused =
          std::find(refusedIds.begin(), refusedIds.end(), set.front().row->changeSet) != refusedIds.end();
      for (const auto& c : set) {
        if (wasRefused)
          result.refused.emplace_back(c.row->type, c.row->key);
        else
          ++result.pushed;
      }
    }
    pg.exec("SELECT pg_notify($1, $2)", {kCloudChannel, device});
  });
  return result;
}

}  // namespace brellow
