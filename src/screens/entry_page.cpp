/*
 * Turns the entry state into the nested template values of the transaction sheet: date and repeat
 * menus, amount, note, account and category buttons, keypad and whichever inner sheet is open.
 * entrySheetData is the outermost step and asks entryContentData for the rest only while the app
 * model's sheet holds an entry. The amount, the controls and the currency rows have functions of
 * their own, so each can also be built alone. The entry is only read here. Failed reads of the
 * currency or the budgets are caught, which costs the page those details but not the whole form.
 */
#include "screens/entry_page.h"

#include <cmath>
#include <map>
#include <set>

#include "core/money.h"
#include "core/recurrence.h"
#include "currencies/currency_management.h"
#include "editing/amount_keypad.h"
#include "editing/budgets.h"
#include "editing/input_rules.h"
#include "platform/calendar.h"
#include "platform/date_text.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/entry_texts.h"
#include "screens/mini_pie.h"
#include "screens/shared_names.h"

namespace brellow::web {
namespace {

TemplateData t(std::string_view key) { return text(localized(key)); }

// Null both when no sheet is open and when the open sheet is of another kind.
const ContentSheet::EntryCase* entryCase(const AppViewModel& vm) {
  return vm.sheet() ? std::get_if<ContentSheet::EntryCase>(&vm.sheet()->value) : nullptr;
}

// The separator and delete keys get fixed words, so their values do not depend on the label shown
// on the key; the other keys use their label as the value.
std::string keyValue(NumKey key) {
  switch (key) {
    case NumKey::separator:
      return "separator";
    case NumKey::delete_:
      return "delete";
    default:
      return keyLabel(key);
  }
}

// Lets through only the eight listed words, so the templates never receive another colour: "blue"
// stays "blue", and "teal" or an empty text becomes "grey".
std::string colorWord(const std::string& color) {
  static const char* const kColors[] = {"violet", "blue", "red", "orange", "purple", "green", "yellow", "grey"};
  for (const char* c : kColors)
    if (color == c) return color;
  return "grey";
}

// Null stands for no chosen currency, a code without a record and a failed read alike; the amount
// is then formatted without a currency.
Currency* currencyOf(Context& ctx, const EntryState& s) {
  try {
    return s.currency ? fetchCurrency(ctx, *s.currency) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// `empty` tells that nothing is chosen and is separate from the icon: a chosen account without an
// icon has neither hasIcon nor isEmpty set.
TemplateData selector(const std::string& action, const std::string& icon, const std::string& label, bool empty) {
  TemplateData d;
  d.set("action", text(action));
  d.set("icon", text(icon));
  d.set("hasIcon", !icon.empty());
  d.set("label", text(label));
  d.set("isEmpty", empty);
  return d;
}

TemplateData headerData(const EntryState& s) {
  TemplateData d;
  d.set("dateText", text(entryDateText(s.date)));
  d.set("dateActive", !isToday(s.date));
  d.set("dateLabel", t("Date"));
  const auto parts = dateParts(s.date);
  char day[16];
  // A date field takes its value as year, month and day with leading zeros, so 5 March 2024
  // becomes "2024-03-05". That is ten characters and fits the buffer with its terminator.
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
  d.set("dateValue", text(day));
  d.set("dateMin", text(std::to_string(kEarliestYear) + "-01-01"));
  d.set("dateMax", text(std::to_string(kLatestYear) + "-12-31"));

  // The flag hides the repeat menu for a transfer, though its values are still filled in below.
  d.set("showRepeat", s.type != EntryType::transfer);
  d.set("repeatLabel", t("Repeat"));
  d.set("repeating", s.recurring.has_value());
  d.set("repeatText", text(s.recurring ? displayName(*s.recurring) : ""));
  TemplateList repeats;
  auto option = [&](const std::string& value, const std::string& title, bool checked, bool divider) {
    TemplateData o;
    o.set("value", text(value));
    o.set("title", text(title));
    o.set("checked", checked);
    o.set("dividerAfter", divider);
    repeats.push_back(o);
  };
  // The row for no repetition comes first, is the only one with a divider after it, and is checked
  // while `recurring` is empty. An empty optional equals none of the values in the loop below, so
  // no other row is checked then.
  option("none", localized("Do not repeat"), !s.recurring, true);
  for (Recurring r : kRecurrings) option(std::string(word(r)), displayName(r), s.recurring == r, false);
  d.set("repeats", repeats);

  d.set("accountsLabel", t("Account options"));
  TemplateList uses;
  for (bool on : {true, false}) {
    TemplateData o;
    o.set("value", text(on ? "true" : "false"));
    o.set("title", t(on ? "Use Account" : "Do not use Account"));
    o.set("checked", s.useAccounts == on);
    uses.push_back(o);
  }
  d.set("uses", uses);
  d.set("closeLabel", t("Close"));
  return d;
}

TemplateData noteData(const EntryState& s) {
  TemplateData d;
  d.set("noteEmpty", s.note.empty());
  d.set("note", text(s.note));
  d.set("noteLabel", t("Note"));
  d.set("noteMax", text(std::to_string(kMaxNoteLength)));
  return d;
}

// Depends on no entry state: the rows follow kNumPadRows, and only the delete key takes a
// translated word as its label.
TemplateList keypadRows() {
  TemplateList rows;
  for (const auto& row : kNumPadRows) {
    TemplateList keys;
    for (NumKey key : row) {
      TemplateData k;
      k.set("value", text(keyValue(key)));
      k.set("isDelete", key == NumKey::delete_);
      k.set("label", text(key == NumKey::delete_ ? localized("Delete") : keyLabel(key)));
      keys.push_back(k);
    }
    TemplateData r;
    r.set("keys", keys);
    rows.push_back(r);
  }
  return rows;
}

TemplateData accountRow(const AccountChoice& a, const std::string& action, bool checked,
                        const std::set<std::string>& sharedNames) {
  TemplateData r;
  r.set("action", text(action));
  r.set("id", text(a.id.toString()));
  r.set("icon", text(a.icon));
  r.set("label", text(a.name));
  // A second line appears only where the name alone does not tell accounts apart: two accounts
  // called "Cash" both get one, a single "Savings" gets none.
  if (sharedNames.contains(a.name)) r.set("sublabel", text(telling(a.id, a.currencyCode.value_or(""))));
  r.set("checked", checked);
  return r;
}

// Works for accounts and categories alike, as it needs only a `name` member.
template <typename Choice>
std::set<std::string> sharedNamesOf(const std::vector<Choice>& choices) {
  std::vector<std::string> names;
  names.reserve(choices.size());
  for (const Choice& c : choices) names.push_back(c.name);
  return namesUsedTwice(names);
}

// Builds either the plain list of accounts or the category picker with its segments. The account
// list returns early, before the store is read, since only the category rows need budgets.
TemplateData pickerData(AppViewModel& vm, const EntryState& s, PickerType type) {
  TemplateData d;
  const bool accountOnly = type == PickerType::account;
  d.set("accountOnly", accountOnly);
  d.set("title", t(accountOnly ? "Accounts" : "Category"));
  d.set("cancel", t("Cancel"));

  const std::set<std::string> sharedAccounts = sharedNamesOf(s.accounts);
  TemplateList accounts;
  for (const auto& a : s.accounts) accounts.push_back(accountRow(a, "account", s.account == a.id, sharedAccounts));
  if (accountOnly) {
    d.set("accountRows", accounts);
    return d;
  }

  Context& ctx = vm.mainContext();
  const bool coins = vm.prefs().displayCoinsForScreens();
  Currency* main = nullptr;
  // Filled only after the main currency was read, so a failure of either read leaves it empty. The
  // rows themselves come from the entry state and still appear, without pie or remaining amount.
  std::map<Uuid, Category*> byId;
  try {
    main = fetchMainCurrency(ctx);
    for (Category* c : fetchCategories(ctx)) byId[c->id()] = c;
  } catch (const std::exception&) {
    // Rows then show no budget.
  }
  auto categoryRows = [&](const std::vector<CategoryChoice>& list, EntryType type, const std::optional<Uuid>& chosen) {
    const std::set<std::string> shared = sharedNamesOf(list);
    TemplateList rows;
    for (const auto& c : list) {
      TemplateData r;
      r.set("action", text("category"));
      if (shared.contains(c.name)) r.set("sublabel", text(telling(c.id)));
      r.set("type", text(std::string(word(type))));
      r.set("id", text(c.id.toString()));
      r.set("icon", text(c.icon));
      r.set("label", text(c.name));
      r.set("color", text(colorWord(c.color)));
      // The type has to match as well, because expense and income keep separate choices: an
      // expense category that is still set shows no tick while the entry is an income.
      r.set("checked", s.type == type && chosen == c.id);
      auto it = byId.find(c.id);
      if (it != byId.end()) {
        if (auto progress = budgetProgress(*it->second, main)) {
          r.set("hasPie", true);
          r.set("pie", miniPieData(*progress));
        }
        // A negative rest means overspent. With -12.5 the text uses the "over" wording and the
        // amount 12.5, the sign being dropped because the words already say it; a rest of exactly
        // 0 still counts as left.
        if (auto left = budgetLeft(*it->second, main))
          r.set("value", text(withAmount(*left >= 0 ? "%@ left (short)" : "%@ over (short)",
                                         moneyText(std::fabs(*left), main, coins))));
      }
      rows.push_back(r);
    }
    return rows;
  };

  TemplateList segments;
  auto segment = [&](EntryType type, std::string_view key, TemplateList rows) {
    TemplateData g;
    g.set("type", text(std::string(word(type))));
    g.set("title", t(key));
    g.set("selected", s.type == type);
    g.set("rows", rows);
    segments.push_back(g);
  };
  segment(EntryType::expense, "Expense Single", categoryRows(s.exCategories, EntryType::expense, s.expenseCategory));
  segment(EntryType::income, "Income Single", categoryRows(s.inCategories, EntryType::income, s.incomeCategory));
  // Transfers need accounts, so without them the picker has two segments. The rows here set the
  // destination, and their own action keeps them apart from rows that choose the entry's account.
  if (s.useAccounts) {
    TemplateList destinations;
    for (const auto& a : s.accounts)
      destinations.push_back(accountRow(a, "transfer-account",
                                        s.type == EntryType::transfer && s.transferAccount == a.id, sharedAccounts));
    segment(EntryType::transfer, "Transfer Single", destinations);
  }
  d.set("segments", segments);
  d.set("segmentsLabel", t("Type"));
  return d;
}

}  // namespace

TemplateData toastData(const std::string& message) {
  TemplateData d;
  d.set("message", text(message));
  return d;
}

TemplateData entryAmountData(AppViewModel& vm) {
  const EntryState& s = vm.entry();
  Context& ctx = vm.mainContext();
  TemplateData d;
  d.set("amountText", text(amountDisplayText(s.amount, currencyOf(ctx, s))));
  d.set("amountHint", t("Tap to switch the currency, hold for more"));
  d.set("currencyMenuLabel", t("Currencies"));
  TemplateList currencies;
  const auto& selected = vm.currencies().selected;
  // With fewer than two selected currencies there is nothing to switch between, so the list stays
  // empty and hasCurrencies is false.
  if (selected.size() >= 2) {
    for (const auto& c : selected) {
      TemplateData o;
      o.set("code", text(c.code));
      o.set("checked", s.currency == c.code);
      currencies.push_back(o);
    }
  }
  d.set("hasCurrencies", !currencies.empty());
  d.set("currencies", currencies);
  d.set("newCurrency", t("New Currency"));
  return d;
}

TemplateData entryControlsData(AppViewModel& vm) {
  const EntryState& s = vm.entry();
  TemplateData d;
  d.set("useAccounts", s.useAccounts);
  if (s.useAccounts) {
    // Null when no account is chosen or the chosen id is not among the entry's choices; the button
    // then asks for a selection.
    const AccountChoice* a = s.accountChoice(s.account);
    d.set("account", selector("account", a ? a->icon : "", a ? a->name : localized("Select Account"), !a));
  }
  TemplateData second;
  if (s.type == EntryType::transfer) {
    const AccountChoice* a = s.accountChoice(s.transferAccount);
    // For a transfer the second button shows the destination account but keeps the action
    // "category", as destinations are chosen in a segment of the category picker.
    second = selector("category", a ? a->icon : "", a ? a->name : localized("Select Account"), !a);
    second.set("color", text("grey"));
  } else {
    // The type decides which of the two separate choices is shown, so switching between expense
    // and income changes the button without copying an id.
    const auto& id = s.type == EntryType::expense ? s.expenseCategory : s.incomeCategory;
    const CategoryChoice* c = s.categoryChoice(s.type, id);
    second = selector("category", c ? c->icon : "", c ? c->name : localized("Select Category"), !c);
    second.set("color", text(colorWord(c ? c->color : "grey")));
    // Stays empty both when the category has no preview to show and when the read fails; the
    // button then appears without subtitle and pie.
    std::optional<BudgetPreview> preview;
    try {
      preview = budgetPreview(vm.mainContext(), s, vm.prefs().displayCoinsForScreens());
    } catch (const std::exception&) {
      // No preview when the store cannot be read.
    }
    if (preview) {
      second.set("hasPreview", true);
      second.set("subtitle", text(preview->subtitle));
      second.set("pie", miniPieData(preview->share));
    }
  }
  d.set("second", second);
  d.set("saveLabel", t("Save"));
  d.set("saveIcon", s.useAccounts);
  // The problem keys are set only when the entry has a problem, while the save label and icon
  // above are set either way.
  if (auto problem = entryProblemText(s)) {
    d.set("hasProblem", true);
    d.set("problem", text(*problem));
  }
  return d;
}

// Searches only the currencies that are not selected yet. Besides the entry sheet, the currencies
// screen uses it for its picker and for each search.
TemplateData currencyRowsData(AppViewModel& vm, const std::string& query) {
  TemplateList rows;
  for (const auto& c : filterCurrencies(vm.currencies().others, query)) {
    TemplateData r;
    r.set("code", text(c.code));
    r.set("name", text(currencyDisplayName(c.code)));
    rows.push_back(r);
  }
  TemplateData d;
  d.set("rows", rows);
  d.set("hasRows", !rows.empty());
  d.set("noRows", t("No currencies found"));
  return d;
}

TemplateData entryContentData(AppViewModel& vm, const std::optional<std::string>& message) {
  const EntryState& s = vm.entry();
  TemplateData d;
  d.set("header", headerData(s));
  d.set("amount", entryAmountData(vm));
  d.set("noteRow", noteData(s));
  d.set("controls", entryControlsData(vm));
  d.set("rows", keypadRows());
  d.set("keypadLabel", t("Amount keypad"));
  // Kept apart from the text, so that an empty message still differs from no message.
  d.set("hasMessage", message.has_value());
  d.set("message", text(message.value_or("")));

  const auto& sheet = s.sheet;
  // One sheet has one kind, so at most one of pickerOpen, dateOpen and currencyOpen is true, and
  // none is while no inner sheet is open.
  const bool picker = sheet && sheet->kind == EntrySheet::Kind::picker;
  d.set("pickerOpen", picker);
  // Built only while the picker is open, which spares the other renderings its store reads and
  // budget sums.
  if (picker) d.set("picker", pickerData(vm, s, sheet->pickerType));
  d.set("dateOpen", sheet && sheet->kind == EntrySheet::Kind::date);
  d.set("dateSheetTitle", t("Date"));
  d.set("currencyOpen", sheet && sheet->kind == EntrySheet::Kind::currencyPicker);
  if (sheet && sheet->kind == EntrySheet::Kind::currencyPicker) {
    d.set("currencyRows", currencyRowsData(vm, ""));
    d.set("currencySearch", t("Search currencies"));
    d.set("currencyTitle", t("New Currency"));
  }
  d.set("cancel", t("Cancel"));
  d.set("done", t("Done"));
  return d;
}

TemplateData entrySheetData(AppViewModel& vm, const std::optional<std::string>& message) {
  TemplateData d;
  const auto* open = entryCase(vm);
  d.set("open", open != nullptr);
  // The open sheet's identity, or "none" when no entry is open, so the key changes along with the
  // sheet.
  d.set("key", text(open ? vm.sheet()->identity() : "none"));
  // A closed sheet carries only `open` and `key`; title and content stay unset, and the entry
  // state is not read.
  if (!open) return d;
  d.set("title", t(open->isNew ? "New Transaction" : "Edit Transaction"));
  d.set("content", entryContentData(vm, message));
  return d;
}

}  // namespace brellow::web
