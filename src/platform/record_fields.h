#pragma once

// The stored fields of a record type, described once: the store binds, loads, copies, merges and
// guards them through this table, and the JSON and cloud writers read the same one.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <variant>

namespace brellow {

class Record;
class SqlStatement;

enum class RecordType : int { currency = 0, category, entry, account, budget };
inline constexpr int kRecordTypeCount = 5;

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

enum class FieldKind : std::uint8_t { text, optionalText, integer, real, optionalReal, boolean, uuid, date, link };

// How a save writes a field that another writer may have changed since this context read it.
enum class FieldMerge : std::uint8_t {
  lastWriter,  // the value this context holds replaces the stored one
  additive,    // the change this context made is added to the stored value
};

struct FieldDef {
  std::string name;  // column and JSON key
  FieldKind kind = FieldKind::text;
  FieldMerge merge = FieldMerge::lastWriter;
  RecordType target = RecordType::currency;  // the record a link points to

  void (*bind)(const Record& record, SqlStatement& st, int index) = nullptr;
  void (*load)(Record& record, const SqlStatement& row, int column) = nullptr;
  void (*copy)(Record& record, const Record& from) = nullptr;
  // The value as stored (a link as the other record's key, or null).
  SqlValue (*stored)(const Record& record) = nullptr;
  // Sets the field from its stored form (a link from the other record's key); no change tracking.
  void (*setStored)(Record& record, const SqlValue& value) = nullptr;
  // A link as the other record's identity, other fields as their value.
  void (*toJson)(const Record& record, nlohmann::ordered_json& out) = nullptr;
  // Additive fields only.
  double (*number)(const Record& record) = nullptr;
  void (*setNumber)(Record& record, double value) = nullptr;
};

}  // namespace brellow
