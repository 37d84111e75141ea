#pragma once

// One change a save wrote for the cloud, as the outbox keeps it and the sync sends it: the one
// format both sides read and write.

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/record_fields.h"

namespace brellow {

enum class ChangeOp : std::uint8_t { insert, update, remove };

struct OutboxChange {
  ChangeOp op = ChangeOp::insert;
  std::int64_t stamp = 0;               // microseconds since 1970 of the save, for the record only: never an order
  std::map<std::string, SqlValue> set;  // by field name: stored values (links as keys)
  std::map<std::string, double> add;    // additive fields: the amount added
  // Guarded records: every field as the save read it, what its change was computed from.
  std::optional<std::map<std::string, SqlValue>> read;

  // JSON: {"op": "insert"|"update"|"delete", "stamp": N, "set": {...}, "add": {...}, "read": {...}}.
  // Texts that are not UTF-8 travel with U+FFFD in their place.
  std::string toText() const;
  // Throws StoreError when the text is not such a change.
  static OutboxChange parse(std::string_view text);
};

// Stored values by field name as a JSON object, as the outbox writes them, and back (a value of
// another shape reads as none; a text that is not an object throws StoreError).
nlohmann::json valuesToJson(const std::map<std::string, SqlValue>& values);
nlohmann::json valueToJson(const SqlValue& value);
std::map<std::string, SqlValue> valuesFromJson(const nlohmann::json& object);

}  // namespace brellow
