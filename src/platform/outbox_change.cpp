/*
 * Turns one outbox change into JSON text and back. Writing goes from toText through valuesToJson
 * to valueToJson for each field, and parse takes the reverse path through valuesFromJson and
 * valueOf. Malformed structure ends in StoreError, while a single value of an unexpected shape is
 * tolerated.
 */
#include "platform/outbox_change.h"

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace brellow {
namespace {

using nlohmann::json;

// The JSON number's form picks the type: 3.0 is written with its decimal point and returns as a
// double, 3 as an integer. True becomes 1.
SqlValue valueOf(const json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_float()) return j.get<double>();
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_boolean()) return std::int64_t{j.get<bool>()};
  return nullptr;
}

// Indexed by ChangeOp's numeric value, so the order must match the enum; parse compares against
// the same words.
constexpr const char* kOps[] = {"insert", "update", "delete"};

}  // namespace

json valueToJson(const SqlValue& value) {
  return std::visit(
      [](const auto& x) -> json {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::nullptr_t>)
          return nullptr;
        else
          return x;
      },
      value);
}

json valuesToJson(const std::map<std::string, SqlValue>& values) {
  json out = json::object();
  for (const auto& [name, v] : values) out[name] = valueToJson(v);
  return out;
}

std::map<std::string, SqlValue> valuesFromJson(const json& j) {
  std::map<std::string, SqlValue> out;
  if (!j.is_object()) throw StoreError("an outbox change holds a malformed field list");
  for (const auto& [name, v] : j.items()) out.emplace(name, valueOf(v));
  return out;
}

std::string OutboxChange::toText() const {
  json j{{"op", kOps[static_cast<int>(op)]}, {"stamp", stamp}};
  if (!set.empty()) j["set"] = valuesToJson(set);
  if (!add.empty()) j["add"] = add;
  // An empty but present `read` is still written, so parse can tell it from an absent one.
  if (read) j["read"] = valuesToJson(*read);
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

OutboxChange OutboxChange::parse(std::string_view text) {
  // With exceptions off, bad JSON yields a discarded value, which fails the is_object test below.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("op") || !j["op"].is_string()) throw StoreError("an outbox change is not readable");
  OutboxChange c;
  const std::string op = j["op"];
  if (op == "insert")
    c.op = ChangeOp::insert;
  else if (op == "update")
    c.op = ChangeOp::update;
  else if (op == "delete")
    c.op = ChangeOp::remove;
  else
    throw StoreError("an outbox change has the unknown operation " + op);
  if (j.contains("stamp") && j["stamp"].is_number_integer()) c.stamp = j["stamp"];
  if (j.contains("set")) c.set = valuesFromJson(j["set"]);
  if (j.contains("add")) {
    if (!j["add"].is_object()) throw StoreError("an outbox change holds a malformed balance change");
    // A NaN amount is dumped as null, so it is skipped here.
    for (const auto& [name, v] : j["add"].items())
      if (v.is_number()) c.add[name] = v.get<double>();
  }
  if (j.contains("read")) c.read = valuesFromJson(j["read"]);
  return c;
}

}  // namespace brellow
