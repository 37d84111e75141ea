/*
 * Gives the view states their few computed parts: the text that identifies a root sheet, the
 * editor's lookup of choices by id, and the text form of the settings paths. Encoder and decoder
 * both take their names from settingsPathName, so text written by one is accepted by the other.
 */
#include "core/view_states.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace brellow {

// std::visit requires an overload for every alternative, so a new sheet case does not compile
// until it has a text here. An entry sheet keeps its identity while its id is the same, whatever
// its other fields hold.
std::string ContentSheet::identity() const {
  struct Visitor {
    std::string operator()(const EntryCase& c) const { return "entry:" + c.id.toString(); }
    std::string operator()(const BudgetCase& c) const {
      // A missing key reads as 0, so a budget still to be created is "budget:0".
      if (const auto* m = std::get_if<MonthlyBudgetMode>(&c.mode))
        return "budget:" + std::to_string(m->budgetKey.value_or(0));
      return "budget-category:" + std::get<CategoryBudgetMode>(c.mode).category.toString();
    }
    std::string operator()(const CurrencyCase& c) const { return "currency:" + c.code; }
    std::string operator()(const CurrencyPickerCase&) const { return "currencyPicker"; }
    std::string operator()(const ImportDataCase&) const { return "importData"; }
    std::string operator()(const EmailCase&) const { return "email"; }
  };
  return std::visit(Visitor{}, value);
}

// The pointer leads into accounts and is valid only until that vector changes. It is null for no
// id or an id not in the list.
const AccountChoice* EntryState::accountChoice(const std::optional<Uuid>& id) const {
  if (!id) return nullptr;
  for (const auto& a : accounts)
    if (a.id == *id) return &a;
  return nullptr;
}

const CategoryChoice* EntryState::categoryChoice(EntryType kind, const std::optional<Uuid>& id) const {
  if (!id) return nullptr;
  for (const auto& c : kind == EntryType::income ? inCategories : exCategories)
    if (c.id == *id) return &c;
  return nullptr;
}

namespace {
const char* settingsPathName(SettingsPath p) {
  switch (p) {
    case SettingsPath::currency:
      return "currency";
    case SettingsPath::categories:
      return "categories";
    case SettingsPath::accounts:
      return "accounts";
  }
  return "currency";
}
}  // namespace

std::string encodeSettingsPath(SettingsPath path) {
  nlohmann::json j = nlohmann::json::object();
  j[settingsPathName(path)] = nlohmann::json::object();
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

SettingsPath decodeSettingsPath(const std::string& text) {
  // With exceptions off, malformed text gives a discarded value and ends in the same error as a
  // non-object.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) throw std::invalid_argument("The data is not an object.");
  if (j.size() != 1) throw std::invalid_argument("Invalid number of keys found, expected one.");
  const std::string key = j.begin().key();
  // Only the key counts; the value under it is not looked at. A new path must be added to this
  // list as well.
  for (auto p : {SettingsPath::currency, SettingsPath::categories, SettingsPath::accounts})
    if (key == settingsPathName(p)) return p;
  throw std::invalid_argument("Unknown settings path: " + key);
}

}  // namespace brellow
