/*
 * Creates and upgrades the cloud tables and translates rows between them and the local store.
 * ensureCloudSchema has to succeed before pushes and pulls, which need its tables and its commit
 * counter. cloudParam and storedFromCloud are the two directions of one value, and columnType has
 * to agree with both. selectCloudRows fixes the column order that readCloudRows reads by position.
 * The result of cloudCheckExpression is stored with each row and compared again when the row is
 * read, so writer and reader must build it alike.
 */
#include "sync/cloud_schema.h"

#include <charconv>
#include <cstdlib>
#include <limits>

#include "platform/decimal_text.h"

namespace brellow {
namespace {

// Held by every session that changes the layout, so that two devices never create it at once.
constexpr const char* kSchemaLock = "4221516901";

// Applies to new columns alone; ensureCloudSchema does not change the type of a column already
// there.
std::string columnType(FieldKind kind) {
  switch (kind) {
    case FieldKind::text:
    case FieldKind::optionalText:
    case FieldKind::uuid:
      return "text";
    case FieldKind::integer:
    case FieldKind::link:
    case FieldKind::date:  // microseconds since 1970, exactly as the store keeps it
      return "bigint";
    case FieldKind::real:
    case FieldKind::optionalReal:
      return "double precision";
    case FieldKind::boolean:
      return "boolean";
  }
  return "text";
}

}  // namespace

// Without the quotes PostgreSQL would fold the names to lower case.
std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

std::string cloudTable(const RecordSchema& schema) { return quotedName("CD_" + schema.table); }

namespace {

// to_regclass gives NULL for a missing table instead of an error, which would abort the
// transaction.
bool tableExists(PgConnection& pg, const std::string& quoted) {
  return !pg.exec("SELECT to_regclass($1)", {quoted}).isNull(0, 0);
}

// Makes only the mirror's first columns. The fields, seq and check are added by the loop in
// ensureCloudSchema, which serves new and old tables alike.
void createRecordTable(PgConnection& pg, const RecordSchema& s) {
  using namespace cloud_column;
  pg.exec("CREATE TABLE " + cloudTable(s) + " (" + quotedName(key) + " bigint PRIMARY KEY, " + quotedName(stamps) +
          " jsonb NOT NULL DEFAULT '{}', " + quotedName(modified) + " bigint NOT NULL, " + quotedName(deleted) +
          " boolean NOT NULL DEFAULT false, " + quotedName(device) + " text, " + quotedName(xid) +
          " xid8 NOT NULL DEFAULT pg_current_xact_id())");
}

// The mirror's own tables of layout 3, with what layout 2 had.
void createOwnTables(PgConnection& pg) {
  pg.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kDevicesTable +
          " (device text PRIMARY KEY, \"lastChangeSet\" bigint NOT NULL, \"seen\" bigint NOT NULL)");
  pg.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kRefusedTable +
          " (device text NOT NULL, \"changeSet\" bigint NOT NULL, records jsonb, PRIMARY KEY (device, \"changeSet\"))");
  pg.exec(std::string("ALTER TABLE ") + kRefusedTable + " ADD COLUMN IF NOT EXISTS records jsonb");
  // Every change set taken, by its name, with the answer a device gets when it sends it again.
  pg.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kChangeSetsTable +
          " (id text PRIMARY KEY, device text NOT NULL, \"changeSet\" bigint NOT NULL, \"commit\" bigint NOT NULL, "
          "answer text NOT NULL, records jsonb)");
  // Serves look-ups by device and number, as in forgetAnswersBefore().
  pg.exec("CREATE INDEX IF NOT EXISTS \"CD_ChangeSets_device\" ON " + std::string(kChangeSetsTable) +
          " (device, \"changeSet\")");
}

}  // namespace

// Can be run again, as tables and columns already there are kept. One transaction holds it all, so
// a failure half way leaves the old layout and version.
void ensureCloudSchema(PgConnection& pg, const std::vector<const RecordSchema*>& schemas) {
  using namespace cloud_column;
  pg.transaction("BEGIN", [&] {
    pg.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLock});
    // Stays 0 for a database set up in this call, so the tests of version > 0 below pick out one
    // that was there before.
    int version = 0;
    if (tableExists(pg, kMetaTable)) {
      auto row = pg.exec(std::string("SELECT value FROM ") + kMetaTable + " WHERE key = 'schemaVersion'");
      if (row.rows() == 0) throw CloudSchemaError("the cloud database has lost its layout version (\"CD_Meta\")");
      version = std::atoi(row.text(0, 0).c_str());
      if (version > kCloudSchemaVersion)
        throw CloudSchemaError("the cloud database was set up by a newer version of Brellow");
      // Has to come before createOwnTables(), which would make a lost table of its own again,
      // empty. The change set table is expected from layout 3 on, as older layouts did not have
      // it.
      std::vector<std::string> needed;
      for (const auto* s : schemas) needed.push_back(cloudTable(*s));
      needed.push_back(kDevicesTable);
      if (version >= 3) needed.push_back(kChangeSetsTable);
      std::string lost;
      for (const auto& table : needed)
        if (!tableExists(pg, table)) lost += (lost.empty() ? "" : ", ") + table;
      if (!lost.empty())
        throw CloudSchemaError("the cloud database has lost " + lost +
                               "; Brellow does not make it again empty (restore it from a backup)");
    } else {
      for (const auto* s : schemas)
        if (tableExists(pg, cloudTable(*s)))
          throw CloudSchemaError("the cloud database holds " + cloudTable(*s) + " but has lost \"CD_Meta\"");
      pg.exec(std::string("CREATE TABLE ") + kMetaTable + " (key text PRIMARY KEY, value text NOT NULL)");
      for (const auto* s : schemas) createRecordTable(pg, *s);
      // The first push raises this to 1, so a cursor of 0 lies before every commit.
      pg.exec(std::string("INSERT INTO ") + kMetaTable + " (key, value) VALUES ('commitSeq', '0')");
    }
    createOwnTables(pg);
    for (const auto* s : schemas) {
      const std::string table = cloudTable(*s);
      // A field added to the record later becomes a column here; every row's check then covers it.
      bool added = false;
      for (const auto& f : s->fields) {
        // The catalogue holds plain names, so the table is given without the quotes cloudTable()
        // adds.
        if (!pg.exec("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() AND table_name "
                     "= $1 AND column_name = $2",
                     {"CD_" + s->table, f.name})
                 .rows()) {
          // Rows already there get NULL in the new column, and the new key in their JSON changes
          // their check, so it has to be computed again below.
          pg.exec("ALTER TABLE " + table + " ADD COLUMN " + quotedName(f.name) + " " + columnType(f.kind));
          added = true;
        }
      }
      pg.exec("ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + quotedName(seq) + " bigint NOT NULL DEFAULT 0");
      pg.exec("ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + quotedName(check) + " text");
      pg.exec("CREATE INDEX IF NOT EXISTS " + quotedName("CD_" + s->table + "_seq") + " ON " + table + " (" +
              quotedName(seq) + ")");
      if (version > 0 && version < 3) {
        // Rows of older layouts: one commit before every later one, written by the mirror.
        pg.exec("UPDATE " + table + " SET " + quotedName(seq) + " = 1");
        added = true;
      }
      if (added && version > 0)
        pg.exec("UPDATE " + table + " SET " + quotedName(check) + " = " + cloudCheckExpression(*s));
    }
    // With the old rows at seq 1, a counter of 1 lets a feed from cursor 0 take them all, and the
    // next push gets 2. A counter already there is kept.
    if (version > 0 && version < 3)
      pg.exec(std::string("INSERT INTO ") + kMetaTable +
              " (key, value) VALUES ('commitSeq', '1') ON CONFLICT DO NOTHING");
    pg.exec(std::string("INSERT INTO ") + kMetaTable +
                " (key, value) VALUES ('schemaVersion', $1) ON CONFLICT (key) DO UPDATE SET value = excluded.value",
            {std::to_string(kCloudSchemaVersion)});
  });
}

// Returns SQL, not a value. The table's name stands for its whole row, so the expression works
// only in a statement that uses the table without an alias.
std::string cloudCheckExpression(const RecordSchema& schema) {
  using namespace cloud_column;
  // The whole row, whatever columns it has (a device of another version may know more or fewer
  // fields), without those the mirror changes without changing a value. As JSON a number is
  // written the same whatever the session's settings.
  std::string row = "to_jsonb(" + cloudTable(schema) + ")";
  // The jsonb - operator drops a key. The record's key and its deleted flag stay in, so
  // markDeleted() makes the check stale too.
  for (const char* own : {check, seq, stamps, modified, device, xid}) row += " - '" + std::string(own) + "'";
  // jsonb prints its keys in a fixed order, so the order in which columns were added does not
  // matter.
  return "md5((" + row + ")::text)";
}

PgParam cloudParam(const SqlValue& value, FieldKind kind) {
  return std::visit(
      [&](const auto& v) -> PgParam {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, double>) {
          // Shortest text that reads back exactly, whatever the process locale.
          char text[40];
          auto end = decimalToChars(text, text + sizeof text, v).ptr;
          return std::string(text, end);
        } else {
          // Booleans arrive here as integers, so only the kind tells them apart: 1 becomes "true"
          // for a boolean and "1" otherwise.
          if (kind == FieldKind::boolean) return std::string(v ? "true" : "false");
          return std::to_string(v);
        }
      },
      value);
}

SqlValue storedFromCloud(const std::optional<std::string>& text, FieldKind kind) {
  if (!text) return nullptr;
  switch (kind) {
    case FieldKind::text:
    case FieldKind::optionalText:
    case FieldKind::uuid:
      return *text;
    case FieldKind::integer:
    case FieldKind::link:
    case FieldKind::date:
      return static_cast<std::int64_t>(std::strtoll(text->c_str(), nullptr, 10));
    case FieldKind::real:
    case FieldKind::optionalReal: {
      // PostgreSQL writes "NaN" and "Infinity" as such; what does not read as a number stays
      // one that is not, for the row's check to refuse.
      double v = std::numeric_limits<double>::quiet_NaN();
      const char* end = text->data() + text->size();
      // The whole text has to be a number: "12abc" leaves a rest and becomes NaN.
      if (auto [at, ec] = decimalFromChars(text->data(), end, v); ec != std::errc() || at != end)
        v = std::numeric_limits<double>::quiet_NaN();
      return v;
    }
    case FieldKind::boolean:
      // PostgreSQL sends booleans as t and f; they are stored as 1 and 0.
      return std::int64_t{*text == "t" || *text == "true"};
  }
  return nullptr;
}

std::string selectCloudRows(const RecordSchema& s) {
  using namespace cloud_column;
  // IS NOT DISTINCT FROM yields false, not NULL, when a row has no check, so such a row reads as a
  // mismatch.
  std::string sql = "SELECT " + quotedName(key) + ", " + quotedName(deleted) + ", " + quotedName(check) +
                    " IS NOT DISTINCT FROM " + cloudCheckExpression(s) + ", " + quotedName(seq);
  for (const auto& f : s.fields) sql += ", " + quotedName(f.name);
  return sql + " FROM " + cloudTable(s);
}

// Columns 0 to 3 are key, deleted, the result of the check and seq, so field i is column i + 4. A
// change of the order in selectCloudRows has to be made here too.
std::vector<CloudRow> readCloudRows(const PgResult& result, const RecordSchema& s) {
  std::vector<CloudRow> out;
  out.reserve(static_cast<std::size_t>(result.rows()));
  for (int r = 0; r < result.rows(); ++r) {
    CloudRow row{s.type, std::stoll(result.text(r, 0)), result.text(r, 1) == "t",
                 {},     result.text(r, 2) == "t",      std::stoll(result.text(r, 3))};
    row.values.reserve(s.fields.size());
    for (std::size_t i = 0; i < s.fields.size(); ++i)
      row.values.push_back(storedFromCloud(result.optionalText(r, static_cast<int>(i + 4)), s.fields[i].kind));
    out.push_back(std::move(row));
  }
  return out;
}

// Keys 3 and 7 give {3,7}; no keys give {}, which matches no row.
std::string keyArray(const std::vector<std::int64_t>& keys) {
  std::string array = "{";
  for (std::int64_t k : keys) array += (array.size() > 1 ? "," : "") + std::to_string(k);
  return array + "}";
}

// Keys the cloud does not hold are missing from the result, and the rows need not come in the
// order of the keys.
std::vector<CloudRow> cloudRowsByKey(PgConnection& pg, const RecordSchema& s, const std::vector<std::int64_t>& keys,
                                     bool lock) {
  if (keys.empty()) return {};
  // FOR UPDATE holds the rows until the transaction ends, so lock is of use only inside one.
  return readCloudRows(pg.exec(selectCloudRows(s) + " WHERE " + quotedName(cloud_column::key) + " = ANY($1::bigint[])" +
                                   (lock ? " FOR UPDATE" : ""),
                               {keyArray(keys)}),
                       s);
}

}  // namespace brellow
