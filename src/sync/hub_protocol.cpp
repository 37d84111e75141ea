/*
 * Translates the sync messages between JSON and the program's own types, with a writer and a
 * reader for outbox rows, cloud rows, record references, feed positions and push results. Writers
 * find a schema by using the record type as an index into the schema list; readers find it by the
 * name in the message. Readers check shapes and field kinds as they go and throw HubMessageError
 * at the first mismatch, so a caller gets a complete result or none. Only parseFeedPosition
 * reports bad input by returning nothing.
 */
#include "sync/hub_protocol.h"

#include <charconv>
#include <cmath>
#include <set>

#include "platform/outbox_change.h"
#include "platform/utf8.h"

namespace brellow {
namespace {

using nlohmann::json;

// The member, which must be there with the shape `ok` says.
const json& member(const json& object, const char* name, bool (json::*ok)() const noexcept, const char* shape) {
  // The object test comes first because the lookup makes sense only on an object. The result
  // refers into the object passed in, so it must not outlive it.
  if (!object.is_object() || !object.contains(name) || !(object[name].*ok)())
    throw HubMessageError(std::string("\"") + name + "\" must be " + shape);
  return object[name];
}

std::int64_t integer(const json& object, const char* name) {
  // 3 passes and 3.0 does not, since the parser reads the latter as a floating-point number.
  return member(object, name, &json::is_number_integer, "a whole number").get<std::int64_t>();
}

const FieldDef& fieldNamed(const RecordSchema& schema, const std::string& name) {
  for (const auto& f : schema.fields)
    if (f.name == name) return f;
  throw HubMessageError("\"" + recordTypeName(schema) + "\" has no field \"" + name + "\"");
}

std::map<std::string, SqlValue> fieldsFrom(const RecordSchema& schema, const json& object, const char* what) {
  if (!object.is_object()) throw HubMessageError(std::string("\"") + what + "\" must be an object");
  std::map<std::string, SqlValue> out;
  // A name the schema does not know throws in fieldNamed, so an unknown field refuses the message
  // rather than being dropped.
  for (const auto& [name, v] : object.items()) out.emplace(name, fieldValue(fieldNamed(schema, name), v));
  return out;
}

}  // namespace

SqlValue fieldValue(const FieldDef& field, const json& value) {
  // Null is taken for each kind, optional or not.
  if (value.is_null()) return nullptr;
  // Throws and never returns; the SqlValue return type is there so that each case can return its
  // result.
  auto wrong = [&](const char* shape) -> SqlValue {
    throw HubMessageError("the field \"" + field.name + "\" must be " + shape);
  };
  switch (field.kind) {
    case FieldKind::text:
    case FieldKind::optionalText:
    case FieldKind::uuid:
      if (!value.is_string() || !isValidUtf8(value.get_ref<const std::string&>())) return wrong("a UTF-8 text");
      return value.get<std::string>();
    case FieldKind::integer:
    case FieldKind::link:
    case FieldKind::date:
      if (!value.is_number_integer()) return wrong("a whole number");
      return value.get<std::int64_t>();
    case FieldKind::boolean:
      // Booleans are stored as integers: true becomes 1. The numbers 0 and 1 are taken as well, 2
      // is refused.
      if (value.is_boolean()) return std::int64_t{value.get<bool>()};
      if (!value.is_number_integer() || (value.get<std::int64_t>() != 0 && value.get<std::int64_t>() != 1))
        return wrong("true or false");
      return value.get<std::int64_t>();
    case FieldKind::real:
    case FieldKind::optionalReal:
      if (!value.is_number()) return wrong("a number");
      return value.get<double>();
  }
  return wrong("a value");
}

// Writers and schemaNamed both build the name here, so a new prefix changes what both ends of a
// sync must understand.
std::string recordTypeName(const RecordSchema& schema) { return "CD_" + schema.table; }

const RecordSchema& schemaNamed(const std::vector<const RecordSchema*>& schemas, const std::string& name) {
  for (const auto* s : schemas)
    if (recordTypeName(*s) == name) return *s;
  throw HubMessageError("there is no record type \"" + name + "\"");
}

json outboxRowsJson(const std::vector<const RecordSchema*>& schemas, const std::vector<OutboxRow>& rows) {
  // schemas must be in record type order, as row.type indexes it directly. The change text is
  // parsed so that it travels as an object, which outboxRowsFrom requires, and not as a text
  // inside a text.
  json out = json::array();
  for (const auto& row : rows)
    out.push_back({{"changeSetId", row.changeSetId},
                   {"changeSet", row.changeSet},
                   {"type", recordTypeName(*schemas[static_cast<int>(row.type)])},
                   {"key", row.key},
                   {"change", json::parse(row.change.toText())}});
  return out;
}

std::vector<OutboxRow> outboxRowsFrom(const std::vector<const RecordSchema*>& schemas, const json& rows) {
  if (!rows.is_array()) throw HubMessageError("\"rows\" must be a list");
  std::vector<OutboxRow> out;
  out.reserve(rows.size());
  std::set<std::string> names;
  for (const auto& item : rows) {
    OutboxRow row;
    row.changeSetId = member(item, "changeSetId", &json::is_string, "a text").get<std::string>();
    row.changeSet = integer(item, "changeSet");
    const RecordSchema& schema = schemaNamed(schemas, member(item, "type", &json::is_string, "a text"));
    row.type = schema.type;
    row.key = integer(item, "key");
    const json& change = member(item, "change", &json::is_object, "an object");
    try {
      // OutboxChange reads text, so the object is dumped again for it. Its StoreError is turned
      // into a HubMessageError so that a bad change is reported like other mismatches in a
      // message.
      row.change = OutboxChange::parse(change.dump());
    } catch (const StoreError& e) {
      throw HubMessageError(e.what());
    }
    // Every value as the field's kind, every balance change on an additive field.
    row.change.set = fieldsFrom(schema, change.value("set", json::object()), "set");
    if (change.contains("read")) row.change.read = fieldsFrom(schema, change["read"], "read");
    for (const auto& [name, amount] : row.change.add)
      if (fieldNamed(schema, name).merge != FieldMerge::additive || !std::isfinite(amount))
        throw HubMessageError("the field \"" + name + "\" takes no balance change");
    if (row.changeSetId.empty() || row.changeSetId.size() > 200 || !isValidUtf8(row.changeSetId))
      throw HubMessageError("a change set id must be a text of 1 to 200 characters");
    // Comparing with the row before is enough for the numbers, while names remembers ids from
    // further back. Ids and numbers a 1, a 1, b 2 pass; a 1, b 2, a 3 fails because a had already
    // ended, and a 5, b 5 fails because the number did not rise.
    if (!out.empty()) {
      const OutboxRow& last = out.back();
      if (last.changeSetId == row.changeSetId && last.changeSet != row.changeSet)
        throw HubMessageError("one change set id names one change set number");
      // Sets come whole and in order: a name seen before, or a number not above the last, is not.
      if (last.changeSetId != row.changeSetId && (names.contains(row.changeSetId) || row.changeSet <= last.changeSet))
        throw HubMessageError("the change sets must come whole, oldest first");
    }
    names.insert(row.changeSetId);
    // The sender's seq does not travel; rows are numbered from 1 by their place in the message.
    row.seq = static_cast<std::int64_t>(out.size()) + 1;
    out.push_back(std::move(row));
  }
  return out;
}

json cloudRowsJson(const std::vector<const RecordSchema*>& schemas, const std::vector<CloudRow>& rows) {
  json out = json::array();
  for (const auto& row : rows) {
    const RecordSchema& s = *schemas[static_cast<int>(row.type)];
    json fields = json::object();
    // A row with fewer values than the schema has fields leaves the rest out, and cloudRowsFrom
    // reads those as null.
    for (std::size_t i = 0; i < s.fields.size() && i < row.values.size(); ++i) {
      // A number that is none (a hand-made row) travels as none; the device refuses the row.
      const auto* d = std::get_if<double>(&row.values[i]);
      // JSON has no NaN or infinity, and the library would write them as null, which already means
      // no value. Both travel as the text NaN instead.
      fields[s.fields[i].name] = d && !std::isfinite(*d) ? json("NaN") : valueToJson(row.values[i]);
    }
    out.push_back({{"type", recordTypeName(s)},
                   {"key", row.key},
                   {"seq", row.seq},
                   {"deleted", row.deleted},
                   {"intact", row.intact},
                   {"fields", std::move(fields)}});
  }
  return out;
}

std::vector<CloudRow> cloudRowsFrom(const std::vector<const RecordSchema*>& schemas, const json& rows) {
  if (!rows.is_array()) throw HubMessageError("\"rows\" must be a list");
  std::vector<CloudRow> out;
  out.reserve(rows.size());
  for (const auto& item : rows) {
    const RecordSchema& s = schemaNamed(schemas, member(item, "type", &json::is_string, "a text"));
    CloudRow row{s.type,
                 integer(item, "key"),
                 member(item, "deleted", &json::is_boolean, "true or false").get<bool>(),
                 {},
                 member(item, "intact", &json::is_boolean, "true or false").get<bool>(),
                 integer(item, "seq")};
    const json& fields = member(item, "fields", &json::is_object, "an object");
    for (const auto& f : s.fields) {
      const json v = fields.value(f.name, json());
      // Any text in a real field becomes NaN, the counterpart of what cloudRowsJson sends; other
      // values go through the checks of fieldValue.
      const bool notANumber = v.is_string() && (f.kind == FieldKind::real || f.kind == FieldKind::optionalReal);
      row.values.push_back(notANumber ? SqlValue(std::nan("")) : fieldValue(f, v));
    }
    out.push_back(std::move(row));
  }
  return out;
}

json recordRefsJson(const std::vector<const RecordSchema*>& schemas, const std::vector<RecordRef>& refs) {
  json out = json::array();
  for (const auto& [type, key] : refs) out.push_back({recordTypeName(*schemas[static_cast<int>(type)]), key});
  return out;
}

std::vector<RecordRef> recordRefsFrom(const std::vector<const RecordSchema*>& schemas, const json& refs) {
  if (!refs.is_array()) throw HubMessageError("a list of records must be a list");
  std::vector<RecordRef> out;
  for (const auto& r : refs) {
    // The size is tested before the elements, so that r[0] and r[1] exist when they are read.
    if (!r.is_array() || r.size() != 2 || !r[0].is_string() || !r[1].is_number_integer())
      throw HubMessageError("a record must be [\"CD_Type\", key]");
    out.emplace_back(schemaNamed(schemas, r[0]).type, r[1].get<std::int64_t>());
  }
  return out;
}

std::string positionText(const FeedPosition& p) {
  // seq 120, type 3 and key 45 give 120:3:45, which parseFeedPosition reads back.
  return std::to_string(p.seq) + ":" + std::to_string(p.type) + ":" + std::to_string(p.key);
}

std::optional<FeedPosition> parseFeedPosition(std::string_view text) {
  FeedPosition p;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  // Reads one number and steps past the colon after it; the last number must instead reach the end
  // of the text. So 120:3:45 parses, while 120:3 and 120:3:45x do not, nor does a number too large
  // for its field.
  auto number = [&](auto& into, bool last) {
    auto [next, ec] = std::from_chars(at, end, into);
    if (ec != std::errc() || (last ? next != end : (next == end || *next != ':'))) return false;
    at = last ? next : next + 1;
    return true;
  };
  // The order matters because each call moves the reading place; the first failure ends the parse.
  if (!number(p.seq, false) || !number(p.type, false) || !number(p.key, true)) return std::nullopt;
  // The type must be below the count of record types; a negative key is accepted.
  if (p.seq < 0 || p.type < 0 || p.type >= kRecordTypeCount) return std::nullopt;
  return p;
}

json pushResultJson(const std::vector<const RecordSchema*>& schemas, const PushResult& result) {
  // A missing reason is written as null, and pushResultFrom leaves why unset for a null or an
  // absent member.
  json sets = json::array();
  for (const auto& o : result.sets)
    sets.push_back({{"changeSet", o.changeSet},
                    {"answer", answerWord(o.answer)},
                    {"reread", recordRefsJson(schemas, o.reread)},
                    {"why", o.why ? json(*o.why) : json(nullptr)}});
  return {{"pushed", result.pushed}, {"sets", std::move(sets)}};
}

PushResult pushResultFrom(const std::vector<const RecordSchema*>& schemas, const json& answer) {
  PushResult result;
  result.pushed = static_cast<std::size_t>(integer(answer, "pushed"));
  for (const auto& item : member(answer, "sets", &json::is_array, "a list")) {
    ChangeSetOutcome o;
    o.changeSet = integer(item, "changeSet");
    o.answer = answerOf(member(item, "answer", &json::is_string, "a text"));
    // Unlike the members read above, the list of records to read again may be absent and then
    // counts as empty.
    o.reread = recordRefsFrom(schemas, item.value("reread", json::array()));
    if (item.contains("why") && item["why"].is_string()) o.why = item["why"].get<std::string>();
    result.sets.push_back(std::move(o));
  }
  return result;
}

}  // namespace brellow
