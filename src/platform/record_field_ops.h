/*
 * Turns pointers to data members into FieldDef entries whose function pointers bind, load, copy,
 * store and print that member. The value and link templates fill an entry with lambdas that cast
 * the Record to its owner type; for value, overloads chosen by the member's C++ type then do the
 * conversion. Two routes lead to storage: bindValue and loadValue work on SQL statements, while
 * storedValue and fromStored work on SqlValue. Both routes must keep the same stored form for a
 * type, so a change to one belongs in the other too.
 */
#pragma once

// Makes the entries of a record type's field table from its members. Included only where a
// record type defines its table, so the templates are instantiated once.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/date.h"
#include "platform/date_text.h"
#include "platform/object_store.h"
#include "platform/uuid.h"

namespace brellow::fields {

inline void bindValue(SqlStatement& st, int i, const std::string& v) { st.bind(i, std::string_view(v)); }
inline void bindValue(SqlStatement& st, int i, const std::optional<std::string>& v) { st.bind(i, v); }
inline void bindValue(SqlStatement& st, int i, std::int64_t v) { st.bind(i, v); }
inline void bindValue(SqlStatement& st, int i, double v) { st.bind(i, v); }
// No value is bound as NULL and not as 0, so an unset number stays distinct from a stored zero.
inline void bindValue(SqlStatement& st, int i, const std::optional<double>& v) {
  if (v)
    st.bind(i, *v);
  else
    st.bindNull(i);
}
inline void bindValue(SqlStatement& st, int i, bool v) { st.bind(i, std::int64_t{v}); }
// The text is a temporary that lives only until this statement ends, so bind must not keep the
// view.
inline void bindValue(SqlStatement& st, int i, const Uuid& v) { st.bind(i, std::string_view(v.toString())); }
inline void bindValue(SqlStatement& st, int i, Date v) { st.bind(i, microsOf(v)); }

inline void loadValue(const SqlStatement& row, int c, std::string& v) { v = row.getText(c); }
inline void loadValue(const SqlStatement& row, int c, std::optional<std::string>& v) { v = row.getOptionalText(c); }
inline void loadValue(const SqlStatement& row, int c, std::int64_t& v) { v = row.getInt(c); }
inline void loadValue(const SqlStatement& row, int c, double& v) { v = row.getDouble(c); }
// getDouble returns a plain double, which has no way to say "absent", so NULL is tested first.
inline void loadValue(const SqlStatement& row, int c, std::optional<double>& v) {
  v = row.isNull(c) ? std::nullopt : std::optional<double>(row.getDouble(c));
}
inline void loadValue(const SqlStatement& row, int c, bool& v) { v = row.getInt(c) != 0; }
// Text that does not parse gives a default Uuid instead of an error, as fromStored does for the
// same type.
inline void loadValue(const SqlStatement& row, int c, Uuid& v) {
  auto u = Uuid::parse(row.getTextView(c));
  v = u ? *u : Uuid();
}
inline void loadValue(const SqlStatement& row, int c, Date& v) { v = dateFromMicros(row.getInt(c)); }

inline SqlValue storedValue(const std::string& v) { return v; }
// Both branches are wrapped in SqlValue because a string and nullptr share no common type for the
// conditional.
inline SqlValue storedValue(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); }
inline SqlValue storedValue(std::int64_t v) { return v; }
inline SqlValue storedValue(double v) { return v; }
inline SqlValue storedValue(const std::optional<double>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); }
// SqlValue has no Boolean alternative, so true is held as the integer 1, the same form bindValue
// writes.
inline SqlValue storedValue(bool v) { return std::int64_t{v}; }
inline SqlValue storedValue(const Uuid& v) { return v.toString(); }
inline SqlValue storedValue(Date v) { return microsOf(v); }

// A stored value of another type (from another version or a damaged row) reads as the default.
inline double realOf(const SqlValue& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return 0;
}
inline std::int64_t integerOf(const SqlValue& v) {
  if (auto i = std::get_if<std::int64_t>(&v)) return *i;
  // The cast drops the fraction: a stored 2.9 reads as 2 and -2.9 as -2.
  if (auto d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  return 0;
}
inline void fromStored(const SqlValue& v, std::string& out) {
  auto s = std::get_if<std::string>(&v);
  out = s ? *s : std::string();
}
inline void fromStored(const SqlValue& v, std::optional<std::string>& out) {
  auto s = std::get_if<std::string>(&v);
  out = s ? std::optional<std::string>(*s) : std::nullopt;
}
inline void fromStored(const SqlValue& v, std::int64_t& out) { out = integerOf(v); }
inline void fromStored(const SqlValue& v, double& out) { out = realOf(v); }
// Only a stored null gives an empty optional. Text goes through realOf and becomes a present 0,
// unlike optional text above, where whatever is not text becomes empty.
inline void fromStored(const SqlValue& v, std::optional<double>& out) {
  out = std::holds_alternative<std::nullptr_t>(v) ? std::nullopt : std::optional<double>(realOf(v));
}
// Goes through integerOf, so a real is truncated before the test: 0.5 becomes 0 and reads as
// false.
inline void fromStored(const SqlValue& v, bool& out) { out = integerOf(v) != 0; }
inline void fromStored(const SqlValue& v, Uuid& out) {
  auto s = std::get_if<std::string>(&v);
  auto u = s ? Uuid::parse(*s) : std::nullopt;
  out = u ? *u : Uuid();
}
inline void fromStored(const SqlValue& v, Date& out) { out = dateFromMicros(integerOf(v)); }

template <class T>
void jsonValue(const T& v, nlohmann::ordered_json& out) {
  out = v;
}
// Preferred over the generic template for optionals because it is more specialised. An empty one
// is written as an explicit null.
template <class T>
void jsonValue(const std::optional<T>& v, nlohmann::ordered_json& out) {
  if (v)
    out = *v;
  else
    out = nullptr;
}
// This and the Date overload win over the generic template because a plain function is preferred
// when both match equally well. Dates are text in JSON but integers in the store.
inline void jsonValue(const Uuid& v, nlohmann::ordered_json& out) { out = v.toString(); }
inline void jsonValue(Date v, nlohmann::ordered_json& out) { out = isoDateText(v); }

// A new member type needs a line here as well as its own bindValue, loadValue, storedValue and
// fromStored overloads, and a jsonValue one if the JSON library cannot assign it directly.
template <class T>
constexpr FieldKind kindOf() {
  if constexpr (std::is_same_v<T, std::string>) return FieldKind::text;
  if constexpr (std::is_same_v<T, std::optional<std::string>>) return FieldKind::optionalText;
  if constexpr (std::is_same_v<T, std::int64_t>) return FieldKind::integer;
  if constexpr (std::is_same_v<T, double>) return FieldKind::real;
  if constexpr (std::is_same_v<T, std::optional<double>>) return FieldKind::optionalReal;
  if constexpr (std::is_same_v<T, bool>) return FieldKind::boolean;
  if constexpr (std::is_same_v<T, Uuid>) return FieldKind::uuid;
  if constexpr (std::is_same_v<T, Date>) return FieldKind::date;
}

// Left undefined on purpose: a template argument that is not a pointer to member fails to compile.
// A std::string Account::* splits into Owner Account and Type std::string.
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Owner = R;
  using Type = T;
};

// A plain field: `value<&Account::name_>("name")`.
template <auto Member>
FieldDef value(std::string name, FieldMerge merge = FieldMerge::lastWriter) {
  using R = typename MemberOf<decltype(Member)>::Owner;
  using T = typename MemberOf<decltype(Member)>::Type;
  FieldDef f;
  f.name = std::move(name);
  f.kind = kindOf<T>();
  f.merge = merge;
  // Member is a template argument, so the lambdas capture nothing and convert to the plain
  // function pointers FieldDef holds. The casts are unchecked: an entry may be used only with
  // records of type R.
  f.bind = [](const Record& r, SqlStatement& st, int i) { bindValue(st, i, static_cast<const R&>(r).*Member); };
  f.load = [](Record& r, const SqlStatement& row, int c) { loadValue(row, c, static_cast<R&>(r).*Member); };
  f.copy = [](Record& r, const Record& from) { static_cast<R&>(r).*Member = static_cast<const R&>(from).*Member; };
  f.stored = [](const Record& r) { return storedValue(static_cast<const R&>(r).*Member); };
  f.setStored = [](Record& r, const SqlValue& v) { fromStored(v, static_cast<R&>(r).*Member); };
  f.toJson = [](const Record& r, nlohmann::ordered_json& out) { jsonValue(static_cast<const R&>(r).*Member, out); };
  // Other types leave number and setNumber null whatever merge says, so a field declared additive
  // has to be a plain double.
  if constexpr (std::is_same_v<T, double>) {
    f.number = [](const Record& r) { return static_cast<const R&>(r).*Member; };
    f.setNumber = [](Record& r, double v) { static_cast<R&>(r).*Member = v; };
  }
  return f;
}

// A to-one link to a record of type `Target`: `link<&Entry::account_, RecordType::account>("account")`.
template <auto Member, RecordType Target>
FieldDef link(std::string name) {
  using R = typename MemberOf<decltype(Member)>::Owner;
  FieldDef f;
  f.name = std::move(name);
  f.kind = FieldKind::link;
  f.target = Target;
  f.bind = [](const Record& r, SqlStatement& st, int i) {
    // Asks the record for the key to write, where stored below takes the raw key. When storedKey
    // yields nothing, the column becomes NULL.
    if (auto key = r.storedKey(static_cast<const R&>(r).*Member, Target))
      st.bind(i, *key);
    else
      st.bindNull(i);
  };
  f.load = [](Record& r, const SqlStatement& row, int c) {
    // Key 0 stands for no link, so NULL loads as 0. The pointer starts null and only the key is
    // known.
    static_cast<R&>(r).*Member = Link{row.isNull(c) ? 0 : row.getInt(c), nullptr};
  };
  f.copy = [](Record& r, const Record& from) {
    // Only the key is carried over; the pointer is reset so that the copy does not take over one
    // belonging to the other record.
    static_cast<R&>(r).*Member = Link{(static_cast<const R&>(from).*Member).key, nullptr};
  };
  // As read from the store: the key even when this context deleted the record it names.
  f.stored = [](const Record& r) {
    const std::int64_t key = (static_cast<const R&>(r).*Member).key;
    return key ? SqlValue(key) : SqlValue(nullptr);
  };
  // integerOf turns a stored null into 0, so an empty link survives the trip through stored and
  // back.
  f.setStored = [](Record& r, const SqlValue& v) { static_cast<R&>(r).*Member = Link{integerOf(v), nullptr}; };
  f.toJson = [](const Record& r, nlohmann::ordered_json& out) {
    // A link that resolves to nothing is written as null; otherwise the target writes just its
    // identity.
    const Record* target = r.resolve(static_cast<const R&>(r).*Member, Target);
    if (target)
      target->identityJson(out);
    else
      out = nullptr;
  };
  return f;
}

}  // namespace brellow::fields
