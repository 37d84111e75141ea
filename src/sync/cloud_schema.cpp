#include "sync/cloud_schema.h"

#include <charconv>
#include <cstdlib>

#include "platform/decimal_text.h"

namespace brellow {
namespace {

// Held by every session that changes the layout, so that two devices never create it at once.
constexpr const char* kSchemaLock = "4221516901";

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

std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

std::string cloudTable(const RecordSchema& schema) { return quotedName("CD_" + schema.table); }

void ensureCloudSchema(PgConnection& pg, const std::vector<const RecordSchema*>& schemas) {
  using namespace cloud_column;
  pg.transaction("BEGIN", [&] {
    pg.exec("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLock});
    pg.exec("CREATE TABLE IF NOT EXISTS \"CD_Meta\" (key text PRIMARY KEY, value text NOT NULL)");
    auto version = pg.exec("SELECT value FROM \"CD_Meta\" WHERE key = 'schemaVersion'");
    if (version.rows() > 0 && std::atoi(version.text(0, 0).c_str()) > kCloudSchemaVersion)
      throw CloudSchemaError("the cloud database was set up by a newer version of Brellow");
    for (const auto* s : schemas) {
      const std::string table = cloudTable(*s);
      pg.exec("CREATE TABLE IF NOT EXISTS " + table + " (" + quotedName(key) + " bigint PRIMARY KEY, " +
              quotedName(stamps) + " jsonb NOT NULL DEFAULT '{}', " + quotedName(modified) + " bigint NOT NULL, " +
              quotedName(deleted) + " boolean NOT NULL DEFAULT false, " + quotedName(device) + " text, " +
              quotedName(xid) + " xid8 NOT NULL DEFAULT pg_current_xact_id())");
      // A field added to the record later becomes a column here.
      for (const auto& f : s->fields)
        pg.exec("ALTER TABLE " + table + " ADD COLUMN IF NOT EXISTS " + quotedName(f.name) + " " + columnType(f.kind));
      pg.exec("CREATE INDEX IF NOT EXISTS " + quotedName("CD_" + s->table + "_xid") + " ON " + table + " (" +
              quotedName(xid) + ")");
    }
    // Which change sets of each device were applied (a retried batch applies once) and which of
    // them were refused for a conflict.
    pg.exec(
        "CREATE TABLE IF NOT EXISTS \"CD_Devices\" (device text PRIMARY KEY, \"lastChangeSet\" bigint NOT NULL, "
        "\"seen\" bigint NOT NULL)");
    pg.exec(
        "CREATE TABLE IF NOT EXISTS \"CD_Refused\" (device text NOT NULL, \"changeSet\" bigint NOT NULL, "
        "PRIMARY KEY (device, \"changeSet\"))");
    // Since version 2: the records to take again when only part of the change set applied.
    pg.exec("ALTER TABLE \"CD_Refused\" ADD COLUMN IF NOT EXISTS records jsonb");
    pg.exec(
        "INSERT INTO \"CD_Meta\" (key, value) VALUES ('schemaVersion', $1) ON CONFLICT (key) DO UPDATE SET value = "
        "excluded.value",
        {std::to_string(kCloudSchemaVersion)});
  });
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
      double v = 0;
      decimalFromChars(text->data(), text->data() + text->size(), v);
      return v;
    }
    case FieldKind::boolean:
      return std::int64_t{*text == "t" || *text == "true"};
  }
  return nullptr;
}

}  // namespace brellow
