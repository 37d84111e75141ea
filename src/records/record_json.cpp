#include "records/record_json.h"

#include "platform/date_text.h"

namespace brellow {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json optional(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Json idOf(const Entry* e) { return e ? Json(e->id().toString()) : Json(nullptr); }
Json idOf(const Account* a) { return a ? Json(a->id().toString()) : Json(nullptr); }
Json idOf(const Category* c) { return c ? Json(c->id().toString()) : Json(nullptr); }
Json codeOf(const Currency* c) { return c ? Json(c->code()) : Json(nullptr); }

}  // namespace

Json toJson(const Currency& c) {
  return {{"code", c.code()},
          {"rate", c.rate()},
          {"isSelected", c.isSelected()},
          {"isCurrent", c.isCurrent()},
          {"isShortSymbol", c.isShortSymbol()},
          {"isAutomaticUpdates", c.isAutomaticUpdates()}};
}

Json toJson(const Category& c) {
  return {{"id", c.id().toString()},
          {"color", c.color()},
          {"icon", c.icon()},
          {"name", c.name()},
          {"type", c.type()},
          {"order", c.order()},
          {"budget", optional(c.budget())}};
}

Json toJson(const Account& a) {
  return {{"id", a.id().toString()},          {"icon", a.icon()},       {"name", a.name()},        {"order", a.order()},
          {"currency", codeOf(a.currency())}, {"balance", a.balance()}, {"isActive", a.isActive()}};
}

Json toJson(const Entry& e) {
  return {{"id", e.id().toString()},
          {"amount", e.amount()},
          {"date", isoDateText(e.date())},
          {"note", optional(e.note())},
          {"recurring", optional(e.recurring())},
          {"currency", codeOf(e.currency())},
          {"account", idOf(e.account())},
          {"category", idOf(e.category())},
          {"entry", idOf(e.entry())},
          {"inverseEntry", idOf(e.inverseEntry())}};
}

Json toJson(const Budget& b) { return {{"amount", b.amount()}}; }

}  // namespace brellow
