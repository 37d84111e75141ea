#pragma once

// The cloud database's tables, made from the store's field tables: one "CD_" table per record
// type with the record's fields and the columns the mirror keeps for itself.

#include <optional>
#include <string>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"
#include "sync/change_rules.h"

namespace brellow {

// The layout version this build writes; a database set up by a newer one is refused.
inline constexpr int kCloudSchemaVersion = 3;

// The mirror's own columns of every record table.
namespace cloud_column {
inline constexpr const char* key = "CD_key";            // the store key: the same record on every device
inline constexpr const char* stamps = "CD_stamps";      // per field, the modification stamp of its value
inline constexpr const char* modified = "CD_modified";  // the latest of those stamps
inline constexpr const char* deleted = "CD_deleted";    // tombstone
inline constexpr const char* device = "CD_device";      // the device that wrote the row last
inline constexpr const char* xid = "CD_xid";            // layouts before 3: the writing transaction
inline constexpr const char* seq = "CD_seq";            // the commit that wrote the row last, for the change feed
inline constexpr const char* check = "CD_check";        // a digest of the row as the mirror wrote it
}  // namespace cloud_column

// The tables the mirror keeps for itself.
inline constexpr const char* kMetaTable = "\"CD_Meta\"";
inline constexpr const char* kDevicesTable = "\"CD_Devices\"";
inline constexpr const char* kChangeSetsTable = "\"CD_ChangeSets\"";
inline constexpr const char* kRefusedTable = "\"CD_Refused\"";  // layouts before 3: refused change sets

std::string cloudTable(const RecordSchema& schema);
std::string quotedName(const std::string& name);

// Creates the tables in a database that holds none of the mirror's, or brings them up to this
// version, inside one transaction that holds the schema lock. A table lost from a database the
// mirror set up is never made again (empty, it would read as every record deleted): that is a
// CloudSchemaError naming it, as is a newer layout. Throws PgError.
void ensureCloudSchema(PgConnection& pg, const std::vector<const RecordSchema*>& schemas);

class CloudSchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored value as a statement parameter, and a returned text as a stored value, by field kind.
PgParam cloudParam(const SqlValue& value, FieldKind kind);
// An SQL expression over a row of the schema's table (in a statement on that table): the digest
// its check column holds while the row is as the mirror wrote it.
std::string cloudCheckExpression(const RecordSchema& schema);
SqlValue storedFromCloud(const std::optional<std::string>& text, FieldKind kind);

// "SELECT key, tombstone, intact, seq, fields... FROM table", for readCloudRows.
std::string selectCloudRows(const RecordSchema& schema);
std::vector<CloudRow> readCloudRows(const PgResult& result, const RecordSchema& schema);
// The cloud's rows of these keys of one table; `lock` holds them until the transaction ends.
std::vector<CloudRow> cloudRowsByKey(PgConnection& pg, const RecordSchema& schema,
                                     const std::vector<std::int64_t>& keys, bool lock);
// A list of keys as one statement parameter, for "= ANY($n::bigint[])".
std::string keyArray(const std::vector<std::int64_t>& keys);

}  // namespace brellow
