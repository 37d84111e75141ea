#pragma once

// The cloud database's tables, made from the store's field tables: one "CD_" table per record
// type with the record's fields and the columns the mirror keeps for itself.

#include <optional>
#include <string>
#include <vector>

#include "platform/object_store.h"
#include "platform/pg.h"

namespace brellow {

// The layout version this build writes; a database set up by a newer one is refused.
inline constexpr int kCloudSchemaVersion = 2;

// The mirror's own columns of every record table.
namespace cloud_column {
inline constexpr const char* key = "CD_key";            // the store key: the same record on every device
inline constexpr const char* stamps = "CD_stamps";      // per field, the modification stamp of its value
inline constexpr const char* modified = "CD_modified";  // the latest of those stamps
inline constexpr const char* deleted = "CD_deleted";    // tombstone
inline constexpr const char* device = "CD_device";      // the device that wrote the row last
inline constexpr const char* xid = "CD_xid";            // the writing transaction, for the change feed
}  // namespace cloud_column

std::string cloudTable(const RecordSchema& schema);
std::string quotedName(const std::string& name);

// Creates the tables or brings them up to this version, inside one transaction that holds the
// schema lock. Throws PgError, or CloudSchemaError for a newer layout.
void ensureCloudSchema(PgConnection& pg, const std::vector<const RecordSchema*>& schemas);

class CloudSchemaError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored value as a statement parameter, and a returned text as a stored value, by field kind.
PgParam cloudParam(const SqlValue& value, FieldKind kind);
SqlValue storedFromCloud(const std::optional<std::string>& text, FieldKind kind);

}  // namespace brellow
