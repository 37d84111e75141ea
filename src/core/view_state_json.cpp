/*
 * Turns the view states into JSON objects whose keys come out in the order written here. A state
 * that holds others calls their toJson overloads, directly or through list, so a change to the
 * form of EntryRow shows in the balance, entry list, recurrings and search output alike. Missing
 * optionals stay in the object as null, dates and ids become text, and enums are written as words.
 */
#include "core/view_state_json.h"

#include "platform/date_text.h"

namespace brellow {
namespace {

// Only for values the JSON library converts by itself; a state of our own needs its toJson.
template <class T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}
// For an optional Uuid this non-template overload wins over the template, so ids come out as text.
Json opt(const std::optional<Uuid>& v) { return v ? Json(v->toString()) : Json(nullptr); }

template <class T>
Json list(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty vector come out as an empty array; a default
  // Json would stay null.
  Json out = Json::array();
  // The overload is picked by the element type, so a new element type needs its own toJson.
  for (const auto& i : items) out.push_back(toJson(i));
  return out;
}

const char* sheetKind(EntrySheet::Kind k) {
  switch (k) {
    case EntrySheet::Kind::picker:
      return "picker";
    case EntrySheet::Kind::date:
      return "date";
    case EntrySheet::Kind::currencyPicker:
      return "currencyPicker";
  }
  // Reached only for a value outside the enum; the answer matches the default kind of EntrySheet.
  return "date";
}

}  // namespace

Json toJson(const StatsState& s) {
  // The braces form an object only while every element is a pair that starts with a string; any
  // other element would make the library build an array.
  return {{"id", s.id},
          {"title", opt(s.title)},
          {"amount", s.amount},
          {"currencyCode", s.currencyCode},
          {"isShortSymbol", s.isShortSymbol},
          {"subtitle", opt(s.subtitle)},
          {"subtitleOpacity", s.subtitleOpacity},
          {"isLink", s.isLink}};
}

Json toJson(const RowState& s) {
  return {{"id", opt(s.id)},        {"color", opt(s.color)}, {"budget", opt(s.budget)},
          {"icon", s.icon},         {"label", s.label},      {"counter", opt(s.counter)},
          {"rawValue", s.rawValue}, {"value", opt(s.value)}, {"isInactive", s.isInactive}};
}

Json toJson(const EntryRow& s) {
  return {{"id", s.id.toString()},          {"icon", s.icon},
          {"isRecurring", s.isRecurring},   {"isTransfer", s.isTransfer},
          {"isPositive", s.isPositive},     {"label", s.label},
          {"sublabel", opt(s.sublabel)},    {"number", s.number},
          {"currencyCode", s.currencyCode}, {"isShortSymbol", s.isShortSymbol}};
}

// The amount and currency code are null for sections that carry no total, such as those of
// buildRecurrings.
Json toJson(const EntrySection& s) {
  return {{"id", s.id},
          {"date", isoDateText(s.date)},
          {"label", s.label},
          {"amount", opt(s.amount)},
          {"currencyCode", opt(s.currencyCode)},
          {"isShortSymbol", s.isShortSymbol},
          {"isPositive", s.isPositive},
          {"rows", list(s.rows)}};
}

Json toJson(const ChartPoint& s) { return {{"index", s.index}, {"value", s.value}, {"color", opt(s.color)}}; }

Json toJson(const BalanceChart& s) {
  return {{"period", std::string(word(s.period))}, {"stats", toJson(s.stats)}, {"points", list(s.points)}};
}

Json toJson(const BalanceState& s) {
  return {{"charts", list(s.charts)}, {"sections", list(s.sections)}, {"rowLimit", opt(s.rowLimit)}};
}

Json toJson(const InsightsState& s) {
  return {{"index", s.index},
          {"hasEntries", s.hasEntries},
          {"slides", list(s.slides)},
          {"chart", list(s.chart)},
          {"rows", list(s.rows)}};
}

// The period is spelled out because opt would hand the enum itself to the library, which by
// default writes its number.
Json toJson(const EntryListState& s) {
  return {{"id", opt(s.id)},
          {"title", s.title},
          {"subtitle", opt(s.subtitle)},
          {"sections", list(s.sections)},
          {"period", s.period ? Json(std::string(word(*s.period))) : Json(nullptr)}};
}

Json toJson(const RecurringsState& s) {
  return {{"period", s.period}, {"stats", toJson(s.stats)}, {"sections", list(s.sections)}};
}

Json toJson(const CurrencyItem& c) {
  return {{"code", c.code},
          {"rate", c.rate},
          {"isSelected", c.isSelected},
          {"isCurrent", c.isCurrent},
          {"isShortSymbol", c.isShortSymbol},
          {"isAutomaticUpdates", c.isAutomaticUpdates}};
}

Json toJson(const CurrenciesState& s) {
  return {{"currency", s.currency ? toJson(*s.currency) : Json(nullptr)},
          {"ratesTimestamp", s.ratesTimestamp},
          {"selected", list(s.selected)},
          {"others", list(s.others)}};
}

Json toJson(const AccountsState& s) {
  return {{"useAccounts", s.useAccounts},
          {"stats", toJson(s.stats)},
          {"rows", list(s.rows)},
          {"activeRows", list(s.activeRows)},
          {"inactiveRows", list(s.inactiveRows)}};
}

Json toJson(const SearchState& s) { return {{"query", s.query}, {"sections", list(s.sections)}}; }

Json toJson(const AccountChoice& a) {
  return {{"id", a.id.toString()}, {"name", a.name}, {"icon", a.icon}, {"currency", opt(a.currencyCode)}};
}

Json toJson(const CategoryChoice& c) {
  return {{"id", c.id.toString()}, {"name", c.name}, {"icon", c.icon}, {"color", c.color}, {"budget", opt(c.budget)}};
}

// The chosen accounts and categories are ids, to be matched against the lists in the same object.
// The amount is the editor's text, so it is a JSON string, unlike the numeric amount of
// StatsState.
Json toJson(const EntryState& s) {
  Json sheet = nullptr;
  if (s.sheet) {
    sheet = {{"kind", sheetKind(s.sheet->kind)}};
    // pickerType holds a value for the other kinds too, so the type is written for a picker only;
    // a date sheet gives just its kind.
    if (s.sheet->kind == EntrySheet::Kind::picker)
      sheet["type"] = s.sheet->pickerType == PickerType::account ? "account" : "accountAndCategory";
  }
  return {{"isLoaded", s.isLoaded},
          {"date", isoDateText(s.date)},
          {"recurring", s.recurring ? Json(std::string(word(*s.recurring))) : Json(nullptr)},
          {"currency", opt(s.currency)},
          {"amount", s.amount},
          {"note", s.note},
          {"account", opt(s.account)},
          {"transferAccount", opt(s.transferAccount)},
          {"expenseCategory", opt(s.expenseCategory)},
          {"incomeCategory", opt(s.incomeCategory)},
          {"type", std::string(word(s.type))},
          {"useAccounts", s.useAccounts},
          {"accounts", list(s.accounts)},
          {"exCategories", list(s.exCategories)},
          {"inCategories", list(s.inCategories)},
          {"sheet", sheet}};
}

}  // namespace brellow
