#include "editing/entry_editor.h"

#include <algorithm>
#include <chrono>

#include "core/money.h"
#include "editing/amount_keypad.h"
#include "editing/entry_balances.h"
#include "editing/saving.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "records/queries.h"

namespace brellow {
namespace {

// A back-dated date is offered again to transactions started this soon after the last save.
constexpr auto kDateMemory = std::chrono::minutes(5);

struct Choices {
  std::vector<Account*> accounts;
  std::vector<Currency*> currencies;  // the selected ones
  std::vector<Category*> categories;  // all, by order
  std::vector<Category*> expense;
  std::vector<Category*> income;
};

Choices fetchChoices(Context& ctx) {
  Choices c;
  c.accounts = fetchActiveAccounts(ctx);
  c.currencies = fetchSelectedCurrencies(ctx);
  c.categories = fetchCategories(ctx);
  for (Category* category : c.categories) {
    if (category->type() == "expense") c.expense.push_back(category);
    if (category->type() == "income") c.income.push_back(category);
  }
  return c;
}

EntryType typeOf(const Category& category) {
  return category.type() == "income" ? EntryType::income : EntryType::expense;
}

template <class T, class Pred>
T* firstWhere(const std::vector<T*>& list, Pred pred) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T* x) { return pred(*x); });
  return it == list.end() ? nullptr : *it;
}

// A preset category counts only if it is of the preset type.
Category* presetCategory(Context& ctx, const std::optional<Uuid>& categoryID, std::optional<EntryType> selectedType) {
  if (!categoryID) return nullptr;
  Category* category = fetchCategory(ctx, *categoryID);
  if (category && selectedType && category->type() != word(*selectedType)) return nullptr;
  return category;
}

void removePreference(AppPreferences& prefs, std::string_view key) {
  try {
    prefs.store().remove(key);
  } catch (const std::exception& e) {
    logLine(std::string("Failed writing preferences: ") + e.what());
  }
}

Date newEntryDate(const AppPreferences& prefs) {
  const Date current = now();
  const Date limit = current - kDateMemory;
  auto date = prefs.lastUsedEntryDate();
  auto stamp = prefs.lastUsedEntryDateTimestamp();
  return date && stamp && *stamp > limit ? *date : current;
}

EntryType newEntryType(AppPreferences& prefs, const Entry& entry, const Category* preset,
                       std::optional<EntryType> selectedType, bool useAccounts) {
  const bool typeStored = prefs.store().object(prefkey::selectedEntryType).has_value();
  EntryType type = EntryType::expense;
  if (selectedType) {
    type = *selectedType;
  } else if (preset) {
    type = typeOf(*preset);
  } else if (const Category* own = entry.category()) {
    type = typeOf(*own);
  } else if (typeStored) {
    type = prefs.selectedEntryType().value_or(EntryType::expense);
  } else if (prefs.lastUsedExpenseCategory()) {
    type = EntryType::expense;
  } else if (prefs.lastUsedIncomeCategory()) {
    type = EntryType::income;
  } else if (prefs.lastUsedTransferAccount()) {
    type = EntryType::transfer;
  }
  if (!preset && !entry.category() && typeStored) removePreference(prefs, prefkey::selectedEntryType);
  if (!useAccounts && type == EntryType::transfer) type = EntryType::expense;
  return type;
}

Account* newEntryAccount(const AppPreferences& prefs, const std::vector<Account*>& accounts) {
  if (auto selected = prefs.store().string(prefkey::selectedAccountId))
    return firstWhere(accounts, [&](const Account& a) { return a.id().toString() == *selected; });
  if (auto last = prefs.lastUsedAccount())
    return firstWhere(accounts, [&](const Account& a) { return a.name() == *last; });
  return accounts.empty() ? nullptr : accounts.front();
}

Account* newEntryTransferAccount(const AppPreferences& prefs, const std::vector<Account*>& accounts,
                                 const Account* account) {
  auto differs = [&](const Account& a) { return !account || a.name() != account->name(); };
  if (auto last = prefs.lastUsedTransferAccount()) {
    if (Account* found = firstWhere(accounts, [&](const Account& a) { return a.name() == *last && differs(a); }))
      return found;
  }
  return firstWhere(accounts, differs);
}

Currency* defaultCurrency(const AppPreferences& prefs, const std::vector<Currency*>& selected, const Account* account,
                          bool useAccounts) {
  auto lastUsed = [&]() -> Currency* {
    auto code = prefs.lastUsedCurrency();
    return code ? firstWhere(selected, [&](const Currency& c) { return c.code() == *code; }) : nullptr;
  };
  auto current = [&] { return firstWhere(selected, [](const Currency& c) { return c.isCurrent(); }); };
  Currency* ofAccount = account ? account->currency() : nullptr;
  auto accountId = prefs.store().string(prefkey::selectedAccountId);
  if (useAccounts && accountId && !accountId->empty()) {
    if (ofAccount) return ofAccount;
    if (Currency* c = lastUsed()) return c;
    return current();
  }
  if (Currency* c = lastUsed()) return c;
  if (ofAccount) return ofAccount;
  return current();
}

Category* defaultCategory(const Choices& choices, const std::optional<std::string>& lastUsed, const char* type,
                          const std::vector<Category*>& ofType) {
  if (lastUsed) {
    if (Category* c = firstWhere(choices.categories,
                                 [&](const Category& c) { return c.name() == *lastUsed && c.type() == type; }))
      return c;
  }
  return ofType.empty() ? nullptr : ofType.front();
}

void fillCategory(EntryState& state, Category* category) {
  if (!category) return;
  if (category->type() == "expense") state.expenseCategory = category;
  if (category->type() == "income") state.incomeCategory = category;
}

EntryState loadNew(AppViewModel& vm, Entry& entry, const std::optional<Uuid>& categoryID,
                   std::optional<EntryType> selectedType) {
  Context& ctx = vm.mainContext();
  AppPreferences& prefs = vm.prefs();
  const bool useAccounts = prefs.useAccounts();
  Category* preset = presetCategory(ctx, categoryID, selectedType);
  Choices choices = fetchChoices(ctx);

  EntryState s;
  s.useAccounts = useAccounts;
  s.date = newEntryDate(prefs);
  s.type = newEntryType(prefs, entry, preset, selectedType, useAccounts);
  if (useAccounts) {
    s.account = newEntryAccount(prefs, choices.accounts);
    if (s.type == EntryType::transfer) s.transferAccount = newEntryTransferAccount(prefs, choices.accounts, s.account);
  }
  s.currency = entry.currency() ? entry.currency() : defaultCurrency(prefs, choices.currencies, s.account, useAccounts);
  fillCategory(s, preset ? preset : entry.category());
  if (!s.expenseCategory)
    s.expenseCategory = defaultCategory(choices, prefs.lastUsedExpenseCategory(), "expense", choices.expense);
  if (!s.incomeCategory)
    s.incomeCategory = defaultCategory(choices, prefs.lastUsedIncomeCategory(), "income", choices.income);
  s.accounts = std::move(choices.accounts);
  s.exCategories = std::move(choices.expense);
  s.inCategories = std::move(choices.income);
  return s;
}

EntryState loadStored(AppViewModel& vm, Entry& entry) {
  AppPreferences& prefs = vm.prefs();
  const bool useAccounts = prefs.useAccounts();
  Choices choices = fetchChoices(vm.mainContext());

  EntryState s;
  s.useAccounts = useAccounts;
  s.date = entry.date();
  s.type = entry.kind();
  if (s.type == EntryType::transfer) {
    // Whichever leg is open, `account` is where the money leaves and `transferAccount` where it
    // arrives. A leg without account stays without: falling back to the open leg's own account
    // would turn the transfer into one within a single account on the next save.
    s.account = entry.entry() ? entry.entry()->account() : entry.account();
    s.transferAccount = entry.inverseEntry() ? entry.inverseEntry()->account() : entry.account();
  } else {
    s.account = entry.account();
  }
  s.currency = entry.currency() ? entry.currency() : defaultCurrency(prefs, choices.currencies, s.account, useAccounts);
  fillCategory(s, entry.category());
  s.accounts = std::move(choices.accounts);
  s.exCategories = std::move(choices.expense);
  s.inCategories = std::move(choices.income);
  return s;
}

// The typed amount, except that text still showing the stored amount keeps it exactly: the
// text holds at most two fraction digits, and saving a converted transfer leg or an imported
// amount without touching it must not round it.
double amountToSave(const Entry& entry, const std::string& typed, bool isNew) {
  if (!isNew && typed == amountText(entry.amount())) return entry.amount();
  return amountFromText(typed);
}

// The destination leg of a new transfer from `source`, inserted into the context.
void addDestinationLeg(Context& ctx, Entry& source, Account* destination) {
  auto leg = Entry::create();
  leg->setDate(source.date());
  Currency* currency = destination ? destination->currency() : nullptr;
  leg->setCurrency(currency);
  leg->setAmount(convert(source.amount(), source.currency(), currency));
  leg->setNote(source.note());
  leg->setAccount(destination);
  leg->setEntry(&source);
  ctx.insert(leg);
}

// Points the other leg at `account` and restates its amount in that account's currency.
void moveOtherLeg(Entry& record, Entry& other, Account* account) {
  other.setAccount(account);
  Currency* currency = account ? account->currency() : nullptr;
  other.setCurrency(currency);
  other.setAmount(convert(record.amount(), record.currency(), currency));
}

void saveTransfer(Context& ctx, Entry& entry, const EntryState& s, bool isNew) {
  entry.setCategory(nullptr);
  entry.setRecurring(std::nullopt);
  if (Entry* source = entry.entry()) {
    moveOtherLeg(entry, *source, s.account);
    entry.setAccount(s.transferAccount);
  } else if (Entry* destination = entry.inverseEntry()) {
    moveOtherLeg(entry, *destination, s.transferAccount);
    entry.setAccount(s.account);
  } else {
    entry.setAccount(s.account);
    addDestinationLeg(ctx, entry, s.transferAccount);
  }
  if (!isNew) {
    Entry* other = entry.entry() ? entry.entry() : entry.inverseEntry();
    other->setDate(entry.date());
    other->setNote(entry.note());
  }
  applyTransferEffect(entry);
}

void saveExpenseOrIncome(Context& ctx, Entry& entry, const EntryState& s, bool isNew) {
  entry.setRecurring(s.recurring ? std::optional<std::string>(word(*s.recurring)) : std::nullopt);
  entry.setCategory(s.type == EntryType::expense ? s.expenseCategory : s.incomeCategory);
  if (s.useAccounts)
    entry.setAccount(s.account);
  else if (isNew)
    entry.setAccount(nullptr);
  applyCategoryEffect(entry);
  // A former transfer loses its other leg; its effect was taken back with the stored version's.
  if (Entry* source = entry.entry()) ctx.remove(source);
  if (Entry* destination = entry.inverseEntry()) ctx.remove(destination);
}

std::optional<std::string_view> nameOf(const Account* a) {
  return a ? std::optional<std::string_view>(a->name()) : std::nullopt;
}
std::optional<std::string_view> nameOf(const Category* c) {
  return c ? std::optional<std::string_view>(c->name()) : std::nullopt;
}

void rememberChoices(AppPreferences& prefs, const Entry& entry, const EntryState& s, bool isNew) {
  prefs.setSelectedEntryType(s.type);
  if (isToday(entry.date())) {
    prefs.setLastUsedEntryDate(std::nullopt);
    prefs.setLastUsedEntryDateTimestamp(std::nullopt);
  } else {
    prefs.setLastUsedEntryDate(entry.date());
    prefs.setLastUsedEntryDateTimestamp(now());
  }
  switch (s.type) {
    case EntryType::expense:
      prefs.setLastUsedExpenseCategory(nameOf(s.expenseCategory));
      break;
    case EntryType::income:
      prefs.setLastUsedIncomeCategory(nameOf(s.incomeCategory));
      break;
    case EntryType::transfer:
      prefs.setLastUsedTransferAccount(nameOf(s.transferAccount));
      break;
  }
  if (s.useAccounts)
    prefs.setLastUsedAccount(nameOf(s.account));
  else if (isNew)
    prefs.setLastUsedAccount(std::nullopt);
  const Currency* currency = entry.currency();
  prefs.setLastUsedCurrency(currency ? std::optional<std::string_view>(currency->code()) : std::nullopt);
  prefs.setUseAccounts(s.useAccounts);
}

}  // namespace

std::shared_ptr<Entry> newEntry(AppViewModel& vm, std::optional<Uuid> categoryID,
                                std::optional<EntryType> selectedType) {
  auto entry = Entry::create();
  vm.setSheet(ContentSheet{ContentSheet::EntryCase{entry, categoryID, selectedType}});
  return entry;
}

bool loadEntry(AppViewModel& vm, Entry& entry, const std::optional<Uuid>& categoryID,
               std::optional<EntryType> selectedType) {
  EntryState s;
  try {
    s = entry.modelContext() ? loadStored(vm, entry) : loadNew(vm, entry, categoryID, selectedType);
  } catch (const std::exception& e) {
    logLine(std::string("Failed loading entry: ") + e.what());
    return false;
  }
  s.amount = amountText(entry.amount());
  s.note = entry.note().value_or("");
  s.recurring = entry.recurring() ? recurringFromWord(*entry.recurring()) : std::nullopt;
  s.isLoaded = false;
  s.sheet.reset();
  vm.setEntry(std::move(s));
  return true;
}

bool loadEntry(AppViewModel& vm, const ContentSheet::EntryCase& sheet) {
  return sheet.entry && loadEntry(vm, *sheet.entry, sheet.categoryID, sheet.selectedType);
}

InputError entryStateError(const EntryState& state) {
  if (auto error = dateError(state.date)) return error;
  if (auto error = noteError(state.note)) return error;
  if (state.type == EntryType::transfer) {
    if (auto error = transferAccountsError(state.account, state.transferAccount)) return error;
    if (state.recurring) return "a transfer does not repeat";
  }
  return std::nullopt;
}

bool saveEntry(AppViewModel& vm, Entry& entry) {
  // A transaction deleted while its editor was open has had its effect taken back already.
  if (entry.isDeleted()) return false;
  Context& ctx = vm.mainContext();
  const EntryState s = vm.entry();
  if (auto error = entryStateError(s)) {
    logLine("Failed saving entry: " + *error);
    return false;
  }
  const bool isNew = entry.modelContext() == nullptr;

  const double amount = amountToSave(entry, s.amount, isNew);
  if (!isNew) reverseBalanceEffect(entry);
  entry.setDate(s.date);
  entry.setCurrency(s.currency);
  entry.setAmount(amount);
  entry.setNote(s.note.empty() ? std::nullopt : std::optional<std::string>(s.note));

  if (s.type == EntryType::transfer)
    saveTransfer(ctx, entry, s, isNew);
  else
    saveExpenseOrIncome(ctx, entry, s, isNew);

  try {
    rememberChoices(vm.prefs(), entry, s, isNew);
  } catch (const std::exception& e) {
    logLine(std::string("Failed writing preferences: ") + e.what());
  }

  if (isNew) ctx.insert(Record::handle(&entry));
  return saveOrLog(ctx, "Failed saving entry: ");
}

void deleteEntry(AppViewModel& vm) {
  if (!vm.entryToDelete()) return;
  Context& ctx = vm.mainContext();
  Entry* entry = nullptr;
  try {
    entry = fetchEntry(ctx, *vm.entryToDelete());
  } catch (const std::exception& e) {
    logLine(std::string("Failed deleting entry: ") + e.what());
    return;
  }
  if (!entry) return;

  reverseBalanceEffect(*entry);
  if (Entry* source = entry->entry()) ctx.remove(source);
  if (Entry* destination = entry->inverseEntry()) ctx.remove(destination);
  ctx.remove(entry);
  saveOrLog(ctx, "Failed deleting entry: ");
  vm.setEntryToDelete(std::nullopt);
  vm.setShowDeleteConfirmation(false);
}

}  // namespace brellow
