#include "sync/change_rules.h"

#include <cmath>
#include <set>

#include "editing/input_rules.h"
#include "platform/utf8.h"

namespace brellow {
namespace {

// No amount or balance of a person's money comes near this; the keypad types at most twelve digits.
constexpr double kMaxMoney = 1e12;
constexpr double kMaxRate = 1e9;

std::string nameOf(const RecordSchema& s, std::int64_t key) { return "\"CD_" + s.table + "\" " + std::to_string(key); }

std::optional<double> numberIn(const SqlValue& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

bool isText(FieldKind kind) {
  return kind == FieldKind::text || kind == FieldKind::optionalText || kind == FieldKind::uuid;
}

// Whether a stored value and the value a device read are one value. Texts compare as they
// travel, with U+FFFD for what is not UTF-8, so that such a text cannot refuse a change for ever.
bool sameValue(const SqlValue& stored, const SqlValue& read, FieldKind kind) {
  if (isText(kind)) {
    const auto* a = std::get_if<std::string>(&stored);
    const auto* b = std::get_if<std::string>(&read);
    if (a && b) return *a == *b || replacingInvalidUtf8(*a) == replacingInvalidUtf8(*b);
    return stored == read;
  }
  if (kind == FieldKind::real || kind == FieldKind::optionalReal) {
    auto a = numberIn(stored), b = numberIn(read);
    if (a && b) return *a == *b;
  }
  return stored == read;
}

class Planner {
 public:
  Planner(const std::vector<const RecordSchema*>& schemas, const std::vector<const OutboxRow*>& set,
          const std::map<RecordRef, CloudRow>& cloud)
      : schemas_(schemas), set_(set), cloud_(cloud) {
    for (const OutboxRow* row : set_) {
      if (row->change.op == ChangeOp::insert) inserted_.insert({row->type, row->key});
      if (row->change.op == ChangeOp::remove) deleted_.insert({row->type, row->key});
      addsBalances_ = addsBalances_ || !row->change.add.empty();
    }
  }

  ChangeSetPlan plan() {
    ChangeSetPlan out;
    if (auto why = check()) {
      out.refused = why;
      return out;
    }
    for (ChangeOp op : {ChangeOp::insert, ChangeOp::update, ChangeOp::remove})
      for (const OutboxRow* row : set_)
        if (row->change.op == op) write(*row, out);
    out.reread.insert(out.reread.end(), held_.begin(), held_.end());
    for (const RecordRef& r : reread_)
      if (!held_.contains(r)) out.reread.push_back(r);
    return out;
  }

 private:
  const RecordSchema& schema(RecordType t) const { return *schemas_[static_cast<int>(t)]; }
  const CloudRow* cloudRow(const RecordRef& r) const {
    auto it = cloud_.find(r);
    return it == cloud_.end() ? nullptr : &it->second;
  }

  // Why the set may not apply; every read is checked before anything is written.
  std::optional<std::string> check() {
    for (const OutboxRow* row : set_) {
      const RecordSchema& s = schema(row->type);
      const CloudRow* now = cloudRow({row->type, row->key});
      const OutboxChange& c = row->change;
      if (c.op == ChangeOp::insert) {
        if (now) held_.insert({row->type, row->key});
        continue;
      }
      // A deletion wins. A guarded change, or deletion, moved balances by values that went with
      // the record: it would count them a second time.
      if (!now) {
        if (c.op == ChangeOp::remove && !s.guarded) continue;  // gone already
        return "the cloud holds no " + nameOf(s, row->key);
      }
      if (now->deleted) {
        if (s.guarded) return nameOf(s, row->key) + " was deleted on another device";
        continue;
      }
      if (s.guarded && c.read && !readAsStored(s, *now, *c.read))
        return nameOf(s, row->key) + " was changed on another device";
    }
    // The same record made on two devices is the cloud's already; but balance changes that came
    // with it may count it a second time, so such a set is made again from the cloud's records.
    if (!held_.empty() && addsBalances_) {
      const RecordRef& first = *held_.begin();
      return "the cloud already holds " + nameOf(schema(first.first), first.second);
    }
    return std::nullopt;
  }

  bool readAsStored(const RecordSchema& s, const CloudRow& now, const std::map<std::string, SqlValue>& read) const {
    if (now.values.size() != s.fields.size()) return false;
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      const FieldDef& f = s.fields[i];
      auto it = read.find(f.name);
      if (it == read.end() || sameValue(now.values[i], it->second, f.kind)) continue;
      // A link to a record this set deletes reads as none, whether or not it is cleared yet.
      const auto* target = std::get_if<std::int64_t>(&it->second);
      if (f.kind == FieldKind::link && target && deleted_.contains({f.target, *target}) &&
          std::holds_alternative<std::nullptr_t>(now.values[i]))
        continue;
      return false;
    }
    return true;
  }

  // A link is written only to a record the cloud holds or this set makes; else it is none here
  // and the device takes the record again.
  SqlValue linkValue(const OutboxRow& row, const FieldDef& f, const SqlValue& v) {
    const auto* key = std::get_if<std::int64_t>(&v);
    if (!key) return nullptr;
    const RecordRef target{f.target, *key};
    if (inserted_.contains(target)) return v;
    const CloudRow* now = cloudRow(target);
    if (now && !now->deleted && !deleted_.contains(target)) return v;
    reread_.insert({row.type, row.key});
    return nullptr;
  }

  void write(const OutboxRow& row, ChangeSetPlan& out) {
    const RecordSchema& s = schema(row.type);
    const RecordRef ref{row.type, row.key};
    const OutboxChange& c = row.change;
    const CloudRow* now = cloudRow(ref);
    PlannedWrite w{c.op, row.type, row.key, {}};
    if (c.op == ChangeOp::insert) {
      if (held_.contains(ref)) return;
      for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const FieldDef& f = s.fields[i];
        auto it = c.set.find(f.name);
        SqlValue v = it == c.set.end() ? SqlValue(nullptr) : it->second;
        if (f.kind == FieldKind::link) v = linkValue(row, f, v);
        if (f.merge == FieldMerge::additive)
          if (auto n = numberIn(v)) v = onMoneyGrid(*n);
        w.values.emplace_back(static_cast<int>(i), std::move(v));
      }
    } else if (c.op == ChangeOp::update) {
      if (!now || now->deleted) return;
      for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const FieldDef& f = s.fields[i];
        if (auto added = c.add.find(f.name); added != c.add.end() && f.merge == FieldMerge::additive) {
          // Changes of a balance add up, whichever device made them.
          const double current = i < now->values.size() ? numberIn(now->values[i]).value_or(0) : 0;
          w.values.emplace_back(static_cast<int>(i), onMoneyGrid(current + onMoneyGrid(added->second)));
        } else if (auto it = c.set.find(f.name); it != c.set.end()) {
          // Otherwise the later change set at the cloud wins.
          w.values.emplace_back(static_cast<int>(i),
                                f.kind == FieldKind::link ? linkValue(row, f, it->second) : it->second);
        }
      }
      if (w.values.empty()) return;
    } else if (!now || now->deleted) {
      return;
    }
    out.writes.push_back(std::move(w));
  }

  const std::vector<const RecordSchema*>& schemas_;
  const std::vector<const OutboxRow*>& set_;
  const std::map<RecordRef, CloudRow>& cloud_;
  std::set<RecordRef> inserted_, deleted_, held_, reread_;
  bool addsBalances_ = false;
};

std::optional<std::string> valueError(const FieldDef& f, const SqlValue& v) {
  const bool none = std::holds_alternative<std::nullptr_t>(v);
  const std::string what = "the " + f.name;
  switch (f.kind) {
    case FieldKind::optionalReal:
      if (none) return std::nullopt;
      [[fallthrough]];
    case FieldKind::real: {
      const auto n = numberIn(v);
      if (!n) return what + " is missing";
      if (!std::isfinite(*n)) return what + " is not a finite number";
      if (f.name == "rate") {
        if (*n <= 0 || *n > kMaxRate) return what + " is out of range";
      } else if (std::abs(*n) >= kMaxMoney || (f.merge != FieldMerge::additive && *n < 0)) {
        return what + " is out of range";
      }
      return std::nullopt;
    }
    case FieldKind::optionalText:
      if (none) return std::nullopt;
      [[fallthrough]];
    case FieldKind::text: {
      const auto* text = std::get_if<std::string>(&v);
      if (!text) return what + " is missing";
      if (auto e = textError(*text, what)) return e;
      const std::size_t most = f.name == "note" ? kMaxNoteLength : kMaxNameLength;
      if (characterCount(*text) > most) return what + " is longer than " + std::to_string(most) + " characters";
      return std::nullopt;
    }
    case FieldKind::uuid: {
      const auto* text = std::get_if<std::string>(&v);
      if (!text || !Uuid::parse(*text)) return what + " is not an id";
      return std::nullopt;
    }
    case FieldKind::date: {
      const auto* micros = std::get_if<std::int64_t>(&v);
      if (!micros) return what + " is missing";
      if (auto e = dateError(dateFromMicros(*micros))) return what + ": " + *e;
      return std::nullopt;
    }
    case FieldKind::integer:
    case FieldKind::boolean:
      if (!std::holds_alternative<std::int64_t>(v)) return what + " is missing";
      return std::nullopt;
    case FieldKind::link:
      if (!none && !std::holds_alternative<std::int64_t>(v)) return what + " is not a key";
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

double onMoneyGrid(double value) {
  // Beyond 2^53 thousandths a double holds whole numbers only; it is left as it is.
  if (!std::isfinite(value) || std::abs(value) >= 9e12) return value;
  return std::round(value * 1000) / 1000;
}

std::vector<RecordRef> recordsToRead(const std::vector<const RecordSchema*>& schemas,
                                     const std::vector<const OutboxRow*>& set) {
  std::set<RecordRef> out;
  for (const OutboxRow* row : set) {
    out.insert({row->type, row->key});
    const RecordSchema& s = *schemas[static_cast<int>(row->type)];
    for (const FieldDef& f : s.fields) {
      if (f.kind != FieldKind::link) continue;
      auto it = row->change.set.find(f.name);
      if (it == row->change.set.end()) continue;
      if (const auto* key = std::get_if<std::int64_t>(&it->second)) out.insert({f.target, *key});
    }
  }
  return {out.begin(), out.end()};
}

ChangeSetPlan planChangeSet(const std::vector<const RecordSchema*>& schemas, const std::vector<const OutboxRow*>& set,
                            const std::map<RecordRef, CloudRow>& cloud) {
  return Planner(schemas, set, cloud).plan();
}

std::optional<std::string> cloudRowError(const RecordSchema& schema, const CloudRow& row) {
  if (!row.intact) return "it was changed outside Brellow";
  if (row.deleted) return std::nullopt;
  if (row.values.size() != schema.fields.size()) return "it lacks fields";
  for (std::size_t i = 0; i < schema.fields.size(); ++i)
    if (auto e = valueError(schema.fields[i], row.values[i])) return e;
  return std::nullopt;
}

}  // namespace brellow
