/*
 * Turns a record into an ordered JSON object by walking its type's schema, so a field added to a
 * schema shows up here without further code.
 */
#include "records/record_json.h"

namespace brellow {
namespace {

nlohmann::ordered_json fieldsOf(const Record& record, const RecordSchema& schema) {
  auto out = nlohmann::ordered_json::object();
  // out[f.name] adds the member as null and toJson then fills it, so the keys follow schema order.
  for (const auto& f : schema.fields) f.toJson(record, out[f.name]);
  return out;
}

}  // namespace

nlohmann::ordered_json toJson(const Currency& c) { return fieldsOf(c, Currency::schema()); }
nlohmann::ordered_json toJson(const Category& c) { return fieldsOf(c, Category::schema()); }
nlohmann::ordered_json toJson(const Account& a) { return fieldsOf(a, Account::schema()); }
nlohmann::ordered_json toJson(const Entry& e) { return fieldsOf(e, Entry::schema()); }
nlohmann::ordered_json toJson(const Budget& b) { return fieldsOf(b, Budget::schema()); }

}  // namespace brellow
