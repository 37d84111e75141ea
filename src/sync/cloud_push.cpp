#include "sync/cloud_push.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;
using namespace cloud_column;

// Rows of one multi-row INSERT; keeps the parameters well under the protocol's limit.
constexpr std::size_t kInsertChunk = 500;

constexpr const char* kAnswerWords[] = {"applied", "refused", "partial", "unknown"};

PushAnswer answerOf(const std::string& word) {
  for (int i = 0; i < 4; ++i)
    if (word == kAnswerWords[i]) return static_cast<PushAnswer>(i);
  return PushAnswer::unknown;  // "forgotten", or a word of a later version
}

std::vector<RecordRef> refsIn(const std::optional<std::string>& text) {
  std::vector<RecordRef> out;
  if (!text) return out;
  const json listed = json::parse(*text, nullptr, false);
  if (!listed.is_array()) return out;
  for (const auto& r : listed)
    if (r.is_array() && r.size() == 2 && r[0].is_number_integer() && r[1].is_number_integer() && r[0].get<int>() >= 0 &&
        r[0].get<int>() < kRecordTypeCount)
      out.emplace_back(static_cast<RecordType>(r[0].get<int>()), r[1].get<std::int64_t>());
  return out;
}

std::string textArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const auto& item : items) out += (out.size() > 1 ? ",\"" : "\"") + item + "\"";
  return out + "}";
}

class Pusher {
 public:
  Pusher(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
         std::string commit)
      : pg_(pg), schemas_(schemas), device_(device), commit_(std::move(commit)) {}

  // Applies one change set as planned; returns the plan (refused: nothing written).
  ChangeSetPlan apply(const std::vector<const OutboxRow*>& set) {
    std::map<RecordType, std::vector<std::int64_t>> keys;
    for (const auto& [type, key] : recordsToRead(schemas_, set)) keys[type].push_back(key);
    std::map<RecordRef, CloudRow> cloud;
    for (const auto& [type, list] : keys)
      for (auto& row : cloudRowsByKey(pg_, schema(type), list, true)) cloud.emplace(RecordRef{type, row.key}, row);
    ChangeSetPlan plan = planChangeSet(schemas_, set, cloud);
    if (plan.refused) return plan;
    for (std::size_t i = 0; i < plan.writes.size();) {
      const PlannedWrite& w = plan.writes[i];
      if (w.op == ChangeOp::insert) {
        std::size_t j = i;
        while (j < plan.writes.size() && j - i < kInsertChunk && plan.writes[j].op == ChangeOp::insert &&
               plan.writes[j].type == w.type)
          ++j;
        insert(plan.writes, i, j);
        i = j;
        continue;
      }
      if (w.op == ChangeOp::update) update(w);
      if (w.op == ChangeOp::remove) remove(w);
      ++i;
    }
    return plan;
  }

  // The cloud's check of every row this batch wrote.
  void writeChecks() {
    for (const auto& [type, keys] : touched_) {
      const auto& s = schema(type);
      pg_.exec("UPDATE " + cloudTable(s) + " SET " + quotedName(check) + " = " + cloudCheckExpression(s) + " WHERE " +
                   quotedName(key) + " = ANY($1::bigint[])",
               {keyArray({keys.begin(), keys.end()})});
    }
  }

 private:
  const RecordSchema& schema(RecordType type) const { return *schemas_[static_cast<int>(type)]; }

  std::string fieldStamps(const std::vector<std::pair<int, SqlValue>>& values, const RecordSchema& s) const {
    json stamps = json::object();
    for (const auto& [i, v] : values) stamps[s.fields[i].name] = std::stoll(commit_);
    return stamps.dump();
  }

  void insert(const std::vector<PlannedWrite>& writes, std::size_t from, std::size_t to) {
    const auto& s = schema(writes[from].type);
    std::string sql = "INSERT INTO " + cloudTable(s) + " (" + quotedName(key);
    for (const auto& f : s.fields) sql += ", " + quotedName(f.name);
    sql += ", " + quotedName(stamps) + ", " + quotedName(modified) + ", " + quotedName(device) + ", " +
           quotedName(seq) + ") VALUES ";
    std::vector<PgParam> params;
    auto next = [&](PgParam p) {
      params.push_back(std::move(p));
      return "$" + std::to_string(params.size());
    };
    for (std::size_t r = from; r < to; ++r) {
      const PlannedWrite& w = writes[r];
      sql += r > from ? ", (" : "(";
      sql += next(std::to_string(w.key));
      for (const auto& [i, v] : w.values) sql += ", " + next(cloudParam(v, s.fields[i].kind));
      sql += ", " + next(fieldStamps(w.values, s)) + "::jsonb, " + next(commit_) + ", " + next(device_) + ", " +
             next(commit_) + ")";
      touched_[w.type].insert(w.key);
    }
    pg_.exec(sql, params);
  }

  void update(const PlannedWrite& w) {
    const auto& s = schema(w.type);
    std::string sql = "UPDATE " + cloudTable(s) + " SET ";
    std::vector<PgParam> params{std::to_string(w.key)};
    auto next = [&](PgParam p) {
      params.push_back(std::move(p));
      return "$" + std::to_string(params.size());
    };
    for (const auto& [i, v] : w.values)
      sql += quotedName(s.fields[i].name) + " = " + next(cloudParam(v, s.fields[i].kind)) + ", ";
    sql += quotedName(stamps) + " = " + quotedName(stamps) + " || " + next(fieldStamps(w.values, s)) + "::jsonb, " +
           quotedName(modified) + " = " + next(commit_) + ", " + quotedName(device) + " = " + next(device_) + ", " +
           quotedName(seq) + " = " + next(commit_) + " WHERE " + quotedName(key) + " = $1";
    pg_.exec(sql, params);
    touched_[w.type].insert(w.key);
  }

  void remove(const PlannedWrite& w) {
    const auto& s = schema(w.type);
    const std::string keyText = std::to_string(w.key);
    pg_.exec("UPDATE " + cloudTable(s) + " SET " + quotedName(deleted) + " = true, " + quotedName(modified) +
                 " = $2, " + quotedName(device) + " = $3, " + quotedName(seq) + " = $2 WHERE " + quotedName(key) +
                 " = $1",
             {keyText, commit_, device_});
    touched_[w.type].insert(w.key);
    // The cloud keeps the store's rule: references to a deleted record are cleared.
    for (const auto* other : schemas_) {
      for (const auto& f : other->fields) {
        if (f.kind != FieldKind::link || f.target != s.type) continue;
        auto cleared =
            pg_.exec("UPDATE " + cloudTable(*other) + " SET " + quotedName(f.name) + " = NULL, " + quotedName(seq) +
                         " = $2 WHERE " + quotedName(f.name) + " = $1 RETURNING " + quotedName(key),
                     {keyText, commit_});
        for (int r = 0; r < cleared.rows(); ++r) touched_[other->type].insert(std::stoll(cleared.text(r, 0)));
      }
    }
  }

  PgConnection& pg_;
  const std::vector<const RecordSchema*>& schemas_;
  const std::string& device_;
  const std::string commit_;
  std::map<RecordType, std::set<std::int64_t>> touched_;
};

// The answer for a change set sent before change sets had names, by the layout of that time:
// the device's last number and the refused ones. What it took then cannot be told from what
// a restored copy of the device sent under the same number, so it is not "applied".
ChangeSetOutcome legacyOutcome(PgConnection& pg, const std::string& name, std::int64_t changeSet) {
  ChangeSetOutcome out{changeSet, PushAnswer::unknown, {}, std::nullopt};
  const auto hash = name.rfind('#');
  const std::string device = name.substr(0, hash);
  const std::int64_t number = std::stoll(name.substr(hash + 1));
  if (number > lastChangeSetSent(pg, device)) return out;  // not sent then: apply it now
  auto refused =
      pg.exec("SELECT records::text FROM " + std::string(kRefusedTable) + " WHERE device = $1 AND \"changeSet\" = $2",
              {device, std::to_string(number)});
  if (refused.rows() > 0) {
    out.reread = refsIn(refused.optionalText(0, 0));
    out.answer = out.reread.empty() ? PushAnswer::refused : PushAnswer::partial;
  }
  out.why = "sent before this version of Brellow";
  return out;
}

bool isLegacyName(const std::string& name) { return name.find('#') != std::string::npos; }

}  // namespace

std::string legacyChangeSetPrefix(const std::string& device) { return device + "#"; }

std::int64_t lastChangeSetSent(PgConnection& pg, const std::string& device) {
  auto row = pg.exec(std::string("SELECT \"lastChangeSet\" FROM ") + kDevicesTable + " WHERE device = $1", {device});
  return row.rows() == 0 ? 0 : std::stoll(row.text(0, 0));
}

PushResult pushChanges(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
                       const std::vector<OutboxRow>& rows) {
  PushResult result;
  if (rows.empty()) return result;
  std::vector<std::vector<const OutboxRow*>> sets;
  for (const auto& row : rows) {
    if (sets.empty() || sets.back().front()->changeSet != row.changeSet) sets.emplace_back();
    sets.back().push_back(&row);
  }
  const std::int64_t first = sets.front().front()->changeSet, last = sets.back().front()->changeSet;
  pg.transaction("BEGIN", [&] {
    pg.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kPushLock});
    const std::string commit = pg.exec(std::string("UPDATE ") + kMetaTable +
                                       " SET value = (value::bigint + 1)::text WHERE key = 'commitSeq' RETURNING value")
                                   .text(0, 0);
    pg.exec(std::string("INSERT INTO ") + kDevicesTable +
                " (device, \"lastChangeSet\", seen) VALUES ($1, 0, 0) ON CONFLICT (device) DO NOTHING",
            {device});
    // The device sends its outbox oldest first: what it was told about the change sets before
    // this batch it keeps. A copy of it that asks again is told "unknown".
    pg.exec(std::string("UPDATE ") + kChangeSetsTable +
                " SET answer = 'forgotten', records = NULL WHERE device = $1 AND \"changeSet\" < $2 AND answer IN "
                "('refused', 'partial')",
            {device, std::to_string(first)});

    std::vector<std::string> names;
    for (const auto& set : sets) names.push_back(set.front()->changeSetId);
    std::map<std::string, ChangeSetOutcome> known;
    auto seen = pg.exec(
        std::string("SELECT id, answer, records::text FROM ") + kChangeSetsTable + " WHERE id = ANY($1::text[])",
        {textArray(names)});
    for (int i = 0; i < seen.rows(); ++i)
      known[seen.text(i, 0)] = {0, answerOf(seen.text(i, 1)), refsIn(seen.optionalText(i, 2)), std::nullopt};

    Pusher pusher(pg, schemas, device, commit);
    for (const auto& set : sets) {
      const std::string& name = set.front()->changeSetId;
      if (name.empty()) throw PgError("a change set without a name cannot be sent", "");
      ChangeSetOutcome outcome{set.front()->changeSet, PushAnswer::applied, {}, std::nullopt};
      if (auto it = known.find(name); it != known.end()) {
        outcome.answer = it->second.answer;
        outcome.reread = it->second.reread;
      } else {
        if (isLegacyName(name)) outcome = legacyOutcome(pg, name, outcome.changeSet);
        if (!outcome.why) {
          ChangeSetPlan plan = pusher.apply(set);
          outcome.why = plan.refused;
          outcome.answer = plan.refused          ? PushAnswer::refused
                           : plan.reread.empty() ? PushAnswer::applied
                                                 : PushAnswer::partial;
          outcome.reread = plan.reread;
        }
        json records = json::array();
        for (const auto& [type, key] : outcome.reread) records.push_back({static_cast<int>(type), key});
        pg.exec(
            std::string("INSERT INTO ") + kChangeSetsTable +
                " (id, device, \"changeSet\", \"commit\", answer, records) VALUES ($1, $2, $3, $4, $5, $6::jsonb)",
            {name, device, std::to_string(outcome.changeSet), commit, kAnswerWords[static_cast<int>(outcome.answer)],
             outcome.reread.empty() ? PgParam() : PgParam(records.dump())});
        known[name] = outcome;
      }
      if (outcome.answer == PushAnswer::applied) result.pushed += set.size();
      if (outcome.answer == PushAnswer::partial) {
        const std::set<RecordRef> again(outcome.reread.begin(), outcome.reread.end());
        for (const OutboxRow* row : set)
          if (!again.contains({row->type, row->key})) ++result.pushed;
      }
      result.sets.push_back(std::move(outcome));
    }
    pusher.writeChecks();
    pg.exec(std::string("UPDATE ") + kDevicesTable +
                " SET \"lastChangeSet\" = greatest(\"lastChangeSet\", $2) WHERE device = $1",
            {device, std::to_string(last)});
    pg.exec("SELECT pg_notify($1, $2)", {kCloudChannel, device});
  });
  return result;
}

}  // namespace brellow
