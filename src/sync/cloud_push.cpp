/*
 * Turns a batch of outbox rows into SQL within one transaction. pushChanges takes the push lock,
 * raises the commit counter, makes sure the device has a row, and hands a PgBatch to applyBatch,
 * which works through the rows by way of its methods. The rows a batch writes all get the same
 * commit number as their seq, by which readFeed finds them. Their checks go stale with the writes
 * and are computed again in finish(), so that has to come after them.
 */
#include "sync/cloud_push.h"

#include <map>
#include <nlohmann/json.hpp>

#include "sync/cloud_schema.h"

namespace brellow {
namespace {

using nlohmann::json;
using namespace cloud_column;

// Rows of one multi-row INSERT; keeps the parameters well under the protocol's limit.
constexpr std::size_t kInsertChunk = 500;

// Keeps what it can read: no text, broken JSON or a pair with an unusable type yields no record.
// [[0,123],[-1,5],7] gives only key 123 of type 0.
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

class PgBatch final : public HubBatch {
 public:
  PgBatch(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
          std::string commit)
      : pg_(pg), schemas_(schemas), device_(device), commit_(std::move(commit)) {}

  std::vector<CloudRow> rowsByKey(const RecordSchema& s, const std::vector<std::int64_t>& keys) override {
    return cloudRowsByKey(pg_, s, keys, true);
  }

  // The column list names every field, so each write must hold a value for each, in schema order.
  // 1200 writes go out as 500, 500 and 200. The deleted flag is left to its default, false.
  void insert(const RecordSchema& s, const std::vector<const PlannedWrite*>& writes) override {
    for (std::size_t from = 0; from < writes.size(); from += kInsertChunk) {
      const std::size_t to = std::min(writes.size(), from + kInsertChunk);
      std::string sql = "INSERT INTO " + cloudTable(s) + " (" + quotedName(key);
      for (const auto& f : s.fields) sql += ", " + quotedName(f.name);
      sql += ", " + quotedName(stamps) + ", " + quotedName(modified) + ", " + quotedName(device) + ", " +
             quotedName(seq) + ") VALUES ";
      std::vector<PgParam> params;
      // Returns the number of the parameter it just stored, so text and parameter match in
      // whatever order the operands of a + are evaluated.
      auto next = [&](PgParam p) {
        params.push_back(std::move(p));
        return "$" + std::to_string(params.size());
      };
      for (std::size_t r = from; r < to; ++r) {
        const PlannedWrite& w = *writes[r];
        sql += r > from ? ", (" : "(";
        sql += next(std::to_string(w.key));
        for (const auto& [i, v] : w.values) sql += ", " + next(cloudParam(v, s.fields[i].kind));
        sql += ", " + next(fieldStamps(w.values, s)) + "::jsonb, " + next(commit_) + ", " + next(device_) + ", " +
               next(commit_) + ")";
      }
      pg_.exec(sql, params);
    }
  }

  void update(const RecordSchema& s, const PlannedWrite& w) override {
    std::string sql = "UPDATE " + cloudTable(s) + " SET ";
    // The key goes in first, so that the WHERE clause can count on $1.
    std::vector<PgParam> params{std::to_string(w.key)};
    auto next = [&](PgParam p) {
      params.push_back(std::move(p));
      return "$" + std::to_string(params.size());
    };
    for (const auto& [i, v] : w.values)
      sql += quotedName(s.fields[i].name) + " = " + next(cloudParam(v, s.fields[i].kind)) + ", ";
    // The jsonb || replaces the stamps of the written fields and keeps the others: {"a":3,"b":5}
    // with b written in commit 9 becomes {"a":3,"b":9}.
    sql += quotedName(stamps) + " = " + quotedName(stamps) + " || " + next(fieldStamps(w.values, s)) + "::jsonb, " +
           quotedName(modified) + " = " + next(commit_) + ", " + quotedName(device) + " = " + next(device_) + ", " +
           quotedName(seq) + " = " + next(commit_) + " WHERE " + quotedName(key) + " = $1";
    pg_.exec(sql, params);
  }

  // The row stays with its values, and its new seq lets the feed carry the deletion to other
  // devices.
  void markDeleted(const RecordSchema& s, std::int64_t k) override {
    pg_.exec("UPDATE " + cloudTable(s) + " SET " + quotedName(deleted) + " = true, " + quotedName(modified) +
                 " = $2, " + quotedName(device) + " = $3, " + quotedName(seq) + " = $2 WHERE " + quotedName(key) +
                 " = $1",
             {std::to_string(k), commit_, device_});
  }

  // Only seq moves, not modified, device or stamps, yet that is enough for the feed to hand the
  // rows out again. The keys returned belong among those given to finish(), since the row check
  // covers the link.
  std::vector<std::int64_t> clearLinks(const RecordSchema& s, const std::string& field, std::int64_t k) override {
    auto cleared = pg_.exec("UPDATE " + cloudTable(s) + " SET " + quotedName(field) + " = NULL, " + quotedName(seq) +
                                " = $2 WHERE " + quotedName(field) + " = $1 RETURNING " + quotedName(key),
                            {std::to_string(k), commit_});
    std::vector<std::int64_t> out;
    for (int r = 0; r < cleared.rows(); ++r) out.push_back(std::stoll(cleared.text(r, 0)));
    return out;
  }

  // A name the cloud has not seen gets no entry. The look-up goes by name, so the change set
  // number is left 0.
  std::map<std::string, ChangeSetOutcome> knownAnswers(const std::vector<std::string>& names) override {
    std::map<std::string, ChangeSetOutcome> known;
    auto seen = pg_.exec(
        std::string("SELECT id, answer, records::text FROM ") + kChangeSetsTable + " WHERE id = ANY($1::text[])",
        {textArray(names)});
    for (int i = 0; i < seen.rows(); ++i)
      known[seen.text(i, 0)] = {0, answerOf(seen.text(i, 1)), refsIn(seen.optionalText(i, 2)), std::nullopt};
    return known;
  }

  // The name is the primary key and there is no conflict clause, so keeping a second answer under
  // one name fails the whole batch.
  void keepAnswer(const std::string& name, const ChangeSetOutcome& outcome) override {
    json records = json::array();
    for (const auto& [type, k] : outcome.reread) records.push_back({static_cast<int>(type), k});
    pg_.exec(std::string("INSERT INTO ") + kChangeSetsTable +
                 " (id, device, \"changeSet\", \"commit\", answer, records) VALUES ($1, $2, $3, $4, $5, $6::jsonb)",
             {name, device_, std::to_string(outcome.changeSet), commit_, answerWord(outcome.answer),
              outcome.reread.empty() ? PgParam() : PgParam(records.dump())});
  }

  // The rows and their names stay, so a change set sent again is still recognised; just the answer
  // and its record list go. Applied ones are untouched.
  void forgetAnswersBefore(std::int64_t first) override {
    pg_.exec(std::string("UPDATE ") + kChangeSetsTable +
                 " SET answer = 'forgotten', records = NULL WHERE device = $1 AND \"changeSet\" < $2 AND answer IN "
                 "('refused', 'partial')",
             {device_, std::to_string(first)});
  }

  // By the layout of that time: the device's last number and the refused ones. What it took then
  // cannot be told from what a restored copy of the device sent under the same number, so it is
  // not "applied".
  ChangeSetOutcome legacyOutcome(const std::string& device, std::int64_t number, std::int64_t changeSet) override {
    ChangeSetOutcome out{changeSet, PushAnswer::unknown, {}, std::nullopt};
    if (number > lastChangeSetSent(pg_, device)) return out;  // not sent then: apply it now
    auto refused = pg_.exec(
        "SELECT records::text FROM " + std::string(kRefusedTable) + " WHERE device = $1 AND \"changeSet\" = $2",
        {device, std::to_string(number)});
    // A refused number with listed records was taken in part; without them it was refused whole.
    // With no row the answer stays unknown.
    if (refused.rows() > 0) {
      out.reread = refsIn(refused.optionalText(0, 0));
      out.answer = out.reread.empty() ? PushAnswer::refused : PushAnswer::partial;
    }
    out.why = "sent before this version of Brellow";
    return out;
  }

  void finish(std::int64_t lastChangeSet, const std::map<RecordType, std::vector<std::int64_t>>& touched) override {
    for (const auto& [type, keys] : touched) {
      const auto& s = *schemas_[static_cast<int>(type)];
      // Computed by the database from the row as the batch left it. A written row missing from
      // touched would keep its old check, and selectCloudRows would report a mismatch.
      pg_.exec("UPDATE " + cloudTable(s) + " SET " + quotedName(check) + " = " + cloudCheckExpression(s) + " WHERE " +
                   quotedName(key) + " = ANY($1::bigint[])",
               {keyArray(keys)});
    }
    // The number never moves back: 12 stays when an older 9 is sent again.
    pg_.exec(std::string("UPDATE ") + kDevicesTable +
                 " SET \"lastChangeSet\" = greatest(\"lastChangeSet\", $2) WHERE device = $1",
             {device_, std::to_string(lastChangeSet)});
    // PostgreSQL delivers this only if the transaction commits; the payload tells listeners which
    // device pushed.
    pg_.exec("SELECT pg_notify($1, $2)", {kCloudChannel, device_});
  }

 private:
  // Gives every written field this commit as a number: a field named balance written in commit 42
  // yields {"balance":42}.
  std::string fieldStamps(const std::vector<std::pair<int, SqlValue>>& values, const RecordSchema& s) const {
    json out = json::object();
    for (const auto& [i, v] : values) out[s.fields[i].name] = std::stoll(commit_);
    return out.dump();
  }

  PgConnection& pg_;
  const std::vector<const RecordSchema*>& schemas_;
  const std::string& device_;
  const std::string commit_;
};

}  // namespace

std::int64_t lastChangeSetSent(PgConnection& pg, const std::string& device) {
  auto row = pg.exec(std::string("SELECT \"lastChangeSet\" FROM ") + kDevicesTable + " WHERE device = $1", {device});
  return row.rows() == 0 ? 0 : std::stoll(row.text(0, 0));
}

PushResult pushChanges(PgConnection& pg, const std::vector<const RecordSchema*>& schemas, const std::string& device,
                       const std::vector<OutboxRow>& rows) {
  PushResult result;
  if (rows.empty()) return result;
  pg.transaction("BEGIN", [&] {
    pg.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kPushLock});
    // The counter is kept as text, so '41' is cast, raised and stored as '42'. A rollback undoes
    // this too and leaves no gap.
    const std::string commit = pg.exec(std::string("UPDATE ") + kMetaTable +
                                       " SET value = (value::bigint + 1)::text WHERE key = 'commitSeq' RETURNING value")
                                   .text(0, 0);
    // finish() updates this row without making it, so it has to exist by then; a known device
    // keeps its number.
    pg.exec(std::string("INSERT INTO ") + kDevicesTable +
                " (device, \"lastChangeSet\", seen) VALUES ($1, 0, 0) ON CONFLICT (device) DO NOTHING",
            {device});
    PgBatch batch(pg, schemas, device, commit);
    result = applyBatch(batch, schemas, rows);
  });
  return result;
}

}  // namespace brellow
