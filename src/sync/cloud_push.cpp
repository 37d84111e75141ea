#include "sync/cloud_push.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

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

using RecordRef = std::pair<RecordType, std::int64_t>;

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

  // Applies one change set; returns the records this device must take again from the cloud
  // when part of the set did not apply. Throws Refused when none of it may.
  std::vector<RecordRef> apply(const std::vector<Change>& changes) {
    std::vector<RecordRef> reread;
    std::vector<const Change*> inserts, others;
    for (const auto& c : changes) (c.body["op"] == "insert" ? inserts : others).push_back(&c);
    // Inserts first: one that finds its record already there decides how the rest applies.
    for (std::size_t i = 0; i < inserts.size();) {
      std::size_t j = i;
      while (j < inserts.size() && inserts[j]->row->type == inserts[i]->row->type && j - i < kInsertChunk) ++j;
      for (std::int64_t k : insert(std::vector<const Change*>(inserts.begin() + i, inserts.begin() + j)))
        reread.emplace_back(inserts[i]->row->type, k);
      i = j;
    }
    // A record made on two devices (a derived identity) counts once: the balance changes that
    // came with the second making are dropped with it.
    const bool keepAdds = reread.empty();
    for (const Change* c : others)
      if (!changeOrDelete(*c, keepAdds)) reread.emplace_back(c->row->type, c->row->key);
    return reread;
  }

 private:
  const RecordSchema& schema(RecordType type) const { return *schemas_[static_cast<int>(type)]; }

  // Returns the keys the cloud already held; those inserts did nothing.
  std::vector<std::int64_t> insert(const std::vector<const Change*>& changes) {
    const auto& s = schema(changes.front()->row->type);
    std::string sql = "INSERT INTO " + cloudTable(s) + " (" + quotedName(key);
    for (const auto& f : s.fields) sql += ", " + quotedName(f.name);
    sql += ", " + quotedName(stamps) + ", " + quotedName(modified) + ", " + quotedName(device) + ") VALUES ";
    std::vector<PgParam> params;
    for (std::size_t r = 0; r < changes.size(); ++r) {
      const auto& c = *changes[r];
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
    // Already there: the same record made on two devices; the first stays.
    sql += " ON CONFLICT (" + quotedName(key) + ") DO NOTHING RETURNING " + quotedName(key);
    auto made = pg_.exec(sql, params);
    std::set<std::int64_t> inserted;
    for (int r = 0; r < made.rows(); ++r) inserted.insert(std::stoll(made.text(r, 0)));
    std::vector<std::int64_t> held;
    for (const Change* c : changes)
      if (!inserted.contains(c->row->key)) held.push_back(c->row->key);
    return held;
  }

  // Returns false when balance changes were dropped (`keepAdds` false): the record is taken again.
  bool changeOrDelete(const Change& c, bool keepAdds) {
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
      if (op == "delete") return true;
      throw Refused{};
    }
    if (row.text(0, 1) == "t") {
      // A deletion wins over a change. A guarded change moved balances by the record's old
      // values, so it goes back as a whole.
      if (op != "delete" && s.guarded) throw Refused{};
      return true;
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
      return true;
    }

    json fieldStamps = json::parse(row.text(0, 0), nullptr, false);
    if (!fieldStamps.is_object()) fieldStamps = json::object();
    std::string sql = "UPDATE " + table + " SET ";
    std::vector<PgParam> params{keyText};
    auto next = [&](PgParam p) {
      params.push_back(std::move(p));
      return "$" + std::to_string(params.size());
    };
    bool any = false, dropped = false;
    for (const auto& f : s.fields) {
      const std::string col = quotedName(f.name);
      if (c.body.contains("add") && c.body["add"].contains(f.name)) {
        if (!keepAdds) {
          dropped = true;
          continue;
        }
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
    if (!any) return !dropped;
    sql += ", " + quotedName(stamps) + " = " + next(fieldStamps.dump()) + "::jsonb, " + quotedName(modified) +
           " = greatest(" + quotedName(modified) + ", " + next(std::to_string(stamp)) + "), " + quotedName(device) +
           " = " + next(device_) + ", " + quotedName(xid) + " = pg_current_xact_id() WHERE " + quotedName(key) +
           " = $1";
    pg_.exec(sql, params);
    return !dropped;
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
  const std::int64_t first = sets.front().front().row->changeSet, last = sets.back().front().row->changeSet;
  pg.transaction("BEGIN", [&] {
    pg.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kPushLock});
    pg.exec(
        "INSERT INTO \"CD_Devices\" (device, \"lastChangeSet\", seen) VALUES ($1, 0, 0) ON CONFLICT (device) DO "
        "NOTHING",
        {device});
    // The device sends its outbox oldest first, so it never asks again about a change set before
    // this batch: their answers may go.
    pg.exec("DELETE FROM \"CD_Refused\" WHERE device = $1 AND \"changeSet\" < $2", {device, std::to_string(first)});
    auto applied = pg.exec("SELECT \"lastChangeSet\" FROM \"CD_Devices\" WHERE device = $1", {device});
    const std::int64_t sent = std::stoll(applied.text(0, 0));
    for (const auto& set : sets) {
      const std::int64_t id = set.front().row->changeSet;
      if (id <= sent) continue;  // sent before; its answer is in CD_Refused
      pg.exec("SAVEPOINT change_set");
      try {
        auto reread = pusher.apply(set);
        if (!reread.empty()) {
          json records = json::array();
          for (const auto& [type, key] : reread) records.push_back({static_cast<int>(type), key});
          pg.exec(
              "INSERT INTO \"CD_Refused\" (device, \"changeSet\", records) VALUES ($1, $2, $3::jsonb) ON CONFLICT DO "
              "NOTHING",
              {device, std::to_string(id), records.dump()});
        }
      } catch (const Refused&) {
        pg.exec("ROLLBACK TO SAVEPOINT change_set");
        pg.exec("INSERT INTO \"CD_Refused\" (device, \"changeSet\") VALUES ($1, $2) ON CONFLICT DO NOTHING",
                {device, std::to_string(id)});
      }
      pg.exec("RELEASE SAVEPOINT change_set");
    }
    pg.exec("UPDATE \"CD_Devices\" SET \"lastChangeSet\" = greatest(\"lastChangeSet\", $2) WHERE device = $1",
            {device, std::to_string(last)});
    // The answers, also for change sets applied by an earlier try of this batch. No records:
    // the whole set was refused; else only those records are to be taken again.
    auto refused = pg.exec(
        "SELECT \"changeSet\", records::text FROM \"CD_Refused\" WHERE device = $1 AND \"changeSet\" BETWEEN $2 "
        "AND $3",
        {device, std::to_string(first), std::to_string(last)});
    std::map<std::int64_t, std::optional<std::string>> answers;
    for (int i = 0; i < refused.rows(); ++i) answers[std::stoll(refused.text(i, 0))] = refused.optionalText(i, 1);
    for (const auto& set : sets) {
      auto answer = answers.find(set.front().row->changeSet);
      if (answer == answers.end()) {
        result.pushed += set.size();
        continue;
      }
      if (!answer->second) {
        for (const auto& c : set) {
          result.refused.emplace_back(c.row->type, c.row->key);
          if (c.body["op"] == "delete") result.refusedDeletions.emplace_back(c.row->type, c.row->key);
        }
        continue;
      }
      std::set<RecordRef> reread;
      const json listed = json::parse(*answer->second, nullptr, false);
      if (listed.is_array())
        for (const auto& r : listed)
          if (r.is_array() && r.size() == 2 && r[0].is_number_integer() && r[1].is_number_integer() &&
              r[0].get<int>() >= 0 && r[0].get<int>() < kRecordTypeCount)
            reread.emplace(static_cast<RecordType>(r[0].get<int>()), r[1].get<std::int64_t>());
      for (const auto& c : set)
        if (!reread.contains({c.row->type, c.row->key})) ++result.pushed;
      result.refused.insert(result.refused.end(), reread.begin(), reread.end());
    }
    pg.exec("SELECT pg_notify($1, $2)", {kCloudChannel, device});
  });
  return result;
}

}  // namespace brellow
