/*
 * Turns transactions into editor state and editor state back into stored records. Loading reads
 * the context and the remembered preferences and names records by id. Saving runs in a fixed
 * order: check the state, look up the records it names, take the stored effect off the balances,
 * write the fields, apply the new effect, then save the context. The preferences link the two
 * directions, since the choices one save remembers are the defaults of the next new transaction.
 * Deletion uses the same reversal before it removes the legs.
 */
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
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

// A back-dated date is offered again to transactions started this soon after the last save.
constexpr auto kDateMemory = std::chrono::minutes(5);

// The records one load offers, as plain pointers that this struct does not own. The editor state
// gets ids and display values from them through fillChoices.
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
    if (category->kind() == CategoryType::expense) c.expense.push_back(category);
    if (category->kind() == CategoryType::income) c.income.push_back(category);
  }
  return c;
}

// Any kind other than income counts as an expense.
EntryType typeOf(const Category& category) {
  return category.kind() == CategoryType::income ? EntryType::income : EntryType::expense;
}

// The first match in list order, or null when nothing matches. The list must not hold null
// pointers, because the predicate gets a reference.
template <class T, class Pred>
T* firstWhere(const std::vector<T*>& list, Pred pred) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T* x) { return pred(*x); });
  return it == list.end() ? nullptr : *it;
}

// A preset category counts only if it is of the preset type.
Category* presetCategory(Context& ctx, const std::optional<Uuid>& categoryID, std::optional<EntryType> selectedType) {
  if (!categoryID) return nullptr;
  Category* category = fetchCategory(ctx, *categoryID);
  // A transfer takes no category, so that type rejects whatever preset came with it. The test
  // stands first so that categoryTypeOf is not called for a transfer.
  if (category && selectedType &&
      (*selectedType == EntryType::transfer || category->kind() != categoryTypeOf(*selectedType)))
    return nullptr;
  return category;
}

// A failed removal is logged and goes no further, so the editor still opens.
void removePreference(AppPreferences& prefs, std::string_view key) {
  try {
    prefs.store().remove(key);
  } catch (const std::exception& e) {
    logLine(std::string("Failed writing preferences: ") + e.what());
  }
}

// With a save stamped 12:00, opening at 12:04 puts the limit at 11:59 and offers the remembered
// date; at 12:06 the limit is 12:01 and the current time is used. Both the date and its stamp must
// be present.
Date newEntryDate(const AppPreferences& prefs) {
  const Date current = now();
  const Date limit = current - kDateMemory;
  auto date = prefs.lastUsedEntryDate();
  auto stamp = prefs.lastUsedEntryDateTimestamp();
  return date && stamp && *stamp > limit ? *date : current;
}

// The first source that has an answer decides: the requested type, the preset category's kind, the
// stored type, then whichever remembered category or transfer account exists, and last expense.
// Calling this can change the preferences, because the stored type is used up here.
EntryType newEntryType(AppPreferences& prefs, const Category* preset, std::optional<EntryType> selectedType,
                       bool useAccounts) {
  // Asks for the raw value, so a stored type that cannot be read still counts as stored: it yields
  // an expense below instead of passing on to the remembered categories.
  const bool typeStored = prefs.store().object(prefkey::selectedEntryType).has_value();
  EntryType type = EntryType::expense;
  if (selectedType) {
    type = *selectedType;
  } else if (preset) {
    type = typeOf(*preset);
  } else if (typeStored) {
    type = prefs.selectedEntryType().value_or(EntryType::expense);
  } else if (prefs.lastUsedExpenseCategory()) {
    type = EntryType::expense;
  } else if (prefs.lastUsedIncomeCategory()) {
    type = EntryType::income;
  } else if (prefs.lastUsedTransferAccount()) {
    type = EntryType::transfer;
  }
  // Removed even when a requested type took precedence over it. With a preset category it stays
  // for a later new transaction.
  if (!preset && typeStored) removePreference(prefs, prefkey::selectedEntryType);
  if (!useAccounts && type == EntryType::transfer) type = EntryType::expense;
  return type;
}

// The selected account is stored by id, the last used one by name. Whichever is stored first in
// this order settles the result, so one that matches no active account gives null; the first
// account serves only when neither is stored.
Account* newEntryAccount(const AppPreferences& prefs, const std::vector<Account*>& accounts) {
  if (auto selected = prefs.store().string(prefkey::selectedAccountId))
    return firstWhere(accounts, [&](const Account& a) { return a.id().toString() == *selected; });
  if (auto last = prefs.lastUsedAccount())
    return firstWhere(accounts, [&](const Account& a) { return a.name() == *last; });
  return accounts.empty() ? nullptr : accounts.front();
}

// With Cash as the source and Cash also remembered as the last destination, the remembered one is
// passed over and the first account with another name is taken. Without a source every account
// qualifies. Null when no account is left to choose.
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
  // A selected account puts its own currency ahead of the last used one. Given an account in USD
  // and a last used EUR, the result is USD with a selection stored and accounts in use, otherwise
  // EUR. The current currency is the last resort both ways, and only selected currencies are
  // searched for these fallbacks.
  if (useAccounts && accountId && !accountId->empty()) {
    if (ofAccount) return ofAccount;
    if (Currency* c = lastUsed()) return c;
    return current();
  }
  if (Currency* c = lastUsed()) return c;
  if (ofAccount) return ofAccount;
  return current();
}

// The remembered name has to match a category of the wanted type, since an expense and an income
// category may share a name. Otherwise the first of that type in category order is taken, or null
// if there is none.
Category* defaultCategory(const Choices& choices, const std::optional<std::string>& lastUsed, CategoryType type,
                          const std::vector<Category*>& ofType) {
  if (lastUsed) {
    if (Category* c = firstWhere(choices.categories,
                                 [&](const Category& c) { return c.name() == *lastUsed && c.kind() == type; }))
      return c;
  }
  return ofType.empty() ? nullptr : ofType.front();
}

AccountChoice choiceOf(const Account& a) {
  return {a.id(), a.name(), a.icon(), a.currency() ? std::optional<std::string>(a.currency()->code()) : std::nullopt};
}

CategoryChoice choiceOf(const Category& c) { return {c.id(), c.name(), c.icon(), c.color(), c.budget()}; }

template <class T>
auto choicesOf(const std::vector<T*>& records) {
  // decltype does not evaluate its operand, so front() is not run on an empty list.
  std::vector<decltype(choiceOf(*records.front()))> out;
  out.reserve(records.size());
  for (const T* r : records) out.push_back(choiceOf(*r));
  return out;
}

std::optional<Uuid> idOf(const Account* a) { return a ? std::optional<Uuid>(a->id()) : std::nullopt; }
std::optional<Uuid> idOf(const Category* c) { return c ? std::optional<Uuid>(c->id()) : std::nullopt; }
std::optional<std::string> codeOf(const Currency* c) {
  return c ? std::optional<std::string>(c->code()) : std::nullopt;
}

void fillCategory(EntryState& state, const Category* category) {
  if (!category) return;
  if (category->kind() == CategoryType::expense) state.expenseCategory = category->id();
  if (category->kind() == CategoryType::income) state.incomeCategory = category->id();
}

void fillChoices(EntryState& s, const Choices& choices) {
  s.accounts = choicesOf(choices.accounts);
  s.exCategories = choicesOf(choices.expense);
  s.inCategories = choicesOf(choices.income);
}

// Order matters here: the type decides whether a destination is needed, the account feeds both the
// destination and the currency, and the preset category goes in before the defaults.
EntryState loadNew(Context& ctx, AppPreferences& prefs, const std::optional<Uuid>& categoryID,
                   std::optional<EntryType> selectedType) {
  const bool useAccounts = prefs.useAccounts();
  const Category* preset = presetCategory(ctx, categoryID, selectedType);
  const Choices choices = fetchChoices(ctx);

  EntryState s;
  s.useAccounts = useAccounts;
  s.date = newEntryDate(prefs);
  s.type = newEntryType(prefs, preset, selectedType, useAccounts);
  const Account* account = nullptr;
  if (useAccounts) {
    account = newEntryAccount(prefs, choices.accounts);
    s.account = idOf(account);
    if (s.type == EntryType::transfer)
      s.transferAccount = idOf(newEntryTransferAccount(prefs, choices.accounts, account));
  }
  s.currency = codeOf(defaultCurrency(prefs, choices.currencies, account, useAccounts));
  fillCategory(s, preset);
  // Both category slots are filled whatever the type is, so switching between expense and income
  // in the editor finds a category ready. A slot the preset has already taken is left alone.
  if (!s.expenseCategory)
    s.expenseCategory =
        idOf(defaultCategory(choices, prefs.lastUsedExpenseCategory(), CategoryType::expense, choices.expense));
  if (!s.incomeCategory)
    s.incomeCategory =
        idOf(defaultCategory(choices, prefs.lastUsedIncomeCategory(), CategoryType::income, choices.income));
  fillChoices(s, choices);
  return s;
}

// No remembered category is filled in here, so a transaction stored without one opens without one.
EntryState loadStored(Context& ctx, AppPreferences& prefs, const Entry& entry) {
  const bool useAccounts = prefs.useAccounts();
  const Choices choices = fetchChoices(ctx);

  EntryState s;
  s.useAccounts = useAccounts;
  s.date = entry.date();
  s.type = entry.kind();
  const Account* account = entry.account();
  if (s.type == EntryType::transfer) {
    // Whichever leg is open, `account` is where the money leaves and `transferAccount` where it
    // arrives. A leg without account stays without: falling back to the open leg's own account
    // would turn the transfer into one within a single account on the next save.
    account = entry.entry() ? entry.entry()->account() : entry.account();
    s.transferAccount = idOf(entry.inverseEntry() ? entry.inverseEntry()->account() : entry.account());
  }
  s.account = idOf(account);
  // The entry's own currency is kept even if it is no longer among the selected ones; the default
  // steps in only for an entry without any.
  s.currency = entry.currency() ? codeOf(entry.currency())
                                : codeOf(defaultCurrency(prefs, choices.currencies, account, useAccounts));
  fillCategory(s, entry.category());
  fillChoices(s, choices);
  s.amount = amountText(entry.amount());
  s.note = entry.note().value_or("");
  s.recurring = entry.recurring() ? recurringFromWord(*entry.recurring()) : std::nullopt;
  return s;
}

// The typed amount, except that text still showing the stored amount keeps it exactly: the
// text holds at most two fraction digits, and saving a converted transfer leg or an imported
// amount without touching it must not round it.
double amountToSave(const Entry& entry, const std::string& typed, bool isNew) {
  // A stored 33.3333 shown as 33.33 is saved as 33.3333 while the text is untouched, but as 33.34
  // once that is typed. The comparison needs the stored amount, so this must run before setAmount.
  if (!isNew && typed == amountText(entry.amount())) return entry.amount();
  return amountFromText(typed);
}

// The destination leg of a new transfer from `source`, inserted into the context.
void addDestinationLeg(Context& ctx, Entry& source, Account* destination) {
  // The amount is converted from the source leg and the date and note are copied from it, so the
  // source must already hold its new values. Without a destination account the leg has no currency
  // either.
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
  // `record` must already carry its new amount and currency, because the other leg's amount is
  // derived from them on each save of an existing transfer.
  other.setAccount(account);
  Currency* currency = account ? account->currency() : nullptr;
  other.setCurrency(currency);
  other.setAmount(convert(record.amount(), record.currency(), currency));
}

// The records the editor state names, looked up on the context.
struct Resolved {
  // Null means the state named nothing there or the record was not needed for its type. An id or
  // code that was looked up and not found makes resolve refuse instead.
  Account* account = nullptr;
  Account* transferAccount = nullptr;
  Category* category = nullptr;
  Currency* currency = nullptr;
};

// Handles the open entry as destination leg, as source leg, or as not yet linked, which covers
// both a new transfer and a stored expense or income turned into one.
void saveTransfer(Context& ctx, Entry& entry, const Resolved& r, bool isNew) {
  entry.setCategory(nullptr);
  entry.setType(std::nullopt);
  entry.setRecurring(std::nullopt);
  // An entry with a source leg is itself the destination, so it takes the transfer account and its
  // partner the source account. Mixing these up would reverse the direction of the money.
  if (Entry* source = entry.entry()) {
    moveOtherLeg(entry, *source, r.account);
    entry.setAccount(r.transferAccount);
  } else if (Entry* destination = entry.inverseEntry()) {
    moveOtherLeg(entry, *destination, r.transferAccount);
    entry.setAccount(r.account);
  } else {
    entry.setAccount(r.account);
    addDestinationLeg(ctx, entry, r.transferAccount);
  }
  if (!isNew) {
    // For an expense that has just become a transfer, this relies on the link made by
    // addDestinationLeg being visible through inverseEntry(), since `other` is used without a null
    // check. A new transfer skips the step because its second leg copied the date and note.
    Entry* other = entry.entry() ? entry.entry() : entry.inverseEntry();
    other->setDate(entry.date());
    other->setNote(entry.note());
  }
  // Comes last because it reads the accounts, currencies and amounts of both legs.
  applyTransferEffect(entry);
}

void saveExpenseOrIncome(Context& ctx, Entry& entry, const EntryState& s, const Resolved& r, bool isNew) {
  entry.setRecurring(s.recurring ? std::optional<std::string>(word(*s.recurring)) : std::nullopt);
  entry.setCategory(r.category);
  // Kept with the entry, so that it stays an expense or an income when its category is deleted.
  entry.setType(std::string(word(s.type)));
  // With accounts switched off, a stored entry keeps the account it has, so editing its note does
  // not detach it from that balance. Only a new entry is explicitly left without one.
  if (s.useAccounts)
    entry.setAccount(r.account);
  else if (isNew)
    entry.setAccount(nullptr);
  // A former transfer loses its other leg first (its effect was taken back with the stored
  // version's), so that the entry books as the expense or income it now is.
  if (Entry* source = entry.entry()) ctx.remove(source);
  if (Entry* destination = entry.inverseEntry()) ctx.remove(destination);
  applyBookedEffect(entry);
}

std::optional<std::string_view> nameOf(const Account* a) {
  return a ? std::optional<std::string_view>(a->name()) : std::nullopt;
}
std::optional<std::string_view> nameOf(const Category* c) {
  return c ? std::optional<std::string_view>(c->name()) : std::nullopt;
}

void rememberChoices(AppPreferences& prefs, const Entry& entry, const EntryState& s, const Resolved& r, bool isNew) {
  // The next new transaction reads this type once through newEntryType, which then removes it.
  prefs.setSelectedEntryType(s.type);
  // An entry dated today clears the memory, so the next one starts at the current time and not at
  // the time of this one.
  if (isToday(entry.date())) {
    prefs.setLastUsedEntryDate(std::nullopt);
    prefs.setLastUsedEntryDateTimestamp(std::nullopt);
  } else {
    prefs.setLastUsedEntryDate(entry.date());
    prefs.setLastUsedEntryDateTimestamp(now());
  }
  // Only the slot that belongs to the saved type is written; the other remembered choices survive.
  // Saving without a category clears its slot.
  switch (s.type) {
    case EntryType::expense:
      prefs.setLastUsedExpenseCategory(nameOf(r.category));
      break;
    case EntryType::income:
      prefs.setLastUsedIncomeCategory(nameOf(r.category));
      break;
    case EntryType::transfer:
      prefs.setLastUsedTransferAccount(nameOf(r.transferAccount));
      break;
  }
  // Editing a stored entry with accounts switched off leaves the remembered account as it was.
  if (s.useAccounts)
    prefs.setLastUsedAccount(nameOf(r.account));
  else if (isNew)
    prefs.setLastUsedAccount(std::nullopt);
  const Currency* currency = entry.currency();
  prefs.setLastUsedCurrency(currency ? std::optional<std::string_view>(currency->code()) : std::nullopt);
  prefs.setUseAccounts(s.useAccounts);
}

}  // namespace

std::optional<EntryState> loadEntryState(Context& ctx, AppPreferences& prefs, const ContentSheet::EntryCase& sheet) {
  EntryState s;
  if (sheet.isNew) {
    s = loadNew(ctx, prefs, sheet.categoryID, sheet.selectedType);
  } else {
    const Entry* entry = fetchEntry(ctx, sheet.id);
    if (!entry) return std::nullopt;
    s = loadStored(ctx, prefs, *entry);
  }
  s.isLoaded = false;
  s.sheet.reset();
  return s;
}

// The first problem found is the one reported: date, then note, then the transfer's accounts, then
// repetition. The code in `transfer` is set only for an account problem.
std::optional<EntryStateProblem> entryStateProblem(const EntryState& state) {
  if (auto error = dateError(state.date)) return EntryStateProblem{*error, std::nullopt};
  if (auto error = noteError(state.note)) return EntryStateProblem{*error, std::nullopt};
  if (state.type == EntryType::transfer) {
    // transferAccountsError starts from the same check on the same two ids, so it has a text
    // whenever there is a problem and can be dereferenced.
    if (auto problem = transferAccountsProblem(state.account, state.transferAccount))
      return EntryStateProblem{*transferAccountsError(state.account, state.transferAccount), problem};
    if (state.recurring) return EntryStateProblem{"a transfer does not repeat", std::nullopt};
  }
  return std::nullopt;
}

InputError entryStateError(const EntryState& state) {
  auto problem = entryStateProblem(state);
  return problem ? InputError(problem->text) : std::nullopt;
}

namespace {

// Looks up what the state names; the reason when something it names is gone.
std::optional<std::string> resolve(Context& ctx, const EntryState& s, Resolved& r) {
  // An id that is not set is accepted and leaves `out` null; only an id that finds no record is a
  // refusal.
  const auto account = [&](const std::optional<Uuid>& id, Account*& out) -> std::optional<std::string> {
    if (!id) return std::nullopt;
    out = fetchAccount(ctx, *id);
    if (!out) return localized("The chosen account no longer exists.");
    return std::nullopt;
  };
  if (s.type == EntryType::transfer) {
    if (auto gone = account(s.account, r.account)) return gone;
    if (auto gone = account(s.transferAccount, r.transferAccount)) return gone;
  } else {
    // With accounts off the state's account is not looked up, so one deleted meanwhile does not
    // block the save.
    if (s.useAccounts)
      if (auto gone = account(s.account, r.account)) return gone;
    // Only the slot of the current type counts. A deleted income category left in the other slot
    // does not stop an expense.
    const auto& category = s.type == EntryType::expense ? s.expenseCategory : s.incomeCategory;
    if (category && !(r.category = fetchCategory(ctx, *category)))
      return localized("The chosen category no longer exists.");
  }
  if (s.currency && !(r.currency = fetchCurrency(ctx, *s.currency)))
    return localized("The chosen currency no longer exists.");
  return std::nullopt;
}

}  // namespace

ChangeResult saveEntryState(Context& ctx, AppPreferences& prefs, const ContentSheet::EntryCase& sheet,
                            const EntryState& s) {
  if (auto error = entryStateError(s)) {
    logLine("Failed saving entry: " + *error);
    return {error};
  }
  std::shared_ptr<Entry> created;
  Entry* entry = nullptr;
  Resolved r;
  // The refusals sit in this block and the check above it, before the first change to a stored
  // record. A new entry is held by `created` alone until it is inserted, so returning early simply
  // drops it.
  try {
    if (sheet.isNew) {
      created = Entry::create();
      created->setId(sheet.id);
      entry = created.get();
    } else if (!(entry = fetchEntry(ctx, sheet.id))) {
      // Deleted while its editor was open: its effect has been taken back already.
      return {localized("This transaction no longer exists.")};
    }
    if (auto gone = resolve(ctx, s, r)) return {gone};
  } catch (const StoreError& e) {
    logLine(std::string("Failed saving entry: ") + e.what());
    return {localized("The change could not be saved."), e.what()};
  }
  const bool isNew = sheet.isNew;

  const double amount = amountToSave(*entry, s.amount, isNew);
  // Must precede the setters, as it recomputes the old effect from the entry's present values.
  // Changing an expense from 20 to 30 on a balance of 100 goes to 120 here and to 90 once the new
  // effect is applied.
  if (!isNew) reverseBalanceEffect(*entry);
  entry->setDate(s.date);
  entry->setCurrency(r.currency);
  entry->setAmount(amount);
  entry->setNote(s.note.empty() ? std::nullopt : std::optional<std::string>(s.note));

  if (s.type == EntryType::transfer)
    saveTransfer(ctx, *entry, r, isNew);
  else
    saveExpenseOrIncome(ctx, *entry, s, r, isNew);

  // Remembered choices are a convenience, so a failure to write them is logged and the transaction
  // is still saved.
  try {
    rememberChoices(prefs, *entry, s, r, isNew);
  } catch (const std::exception& e) {
    logLine(std::string("Failed writing preferences: ") + e.what());
  }

  // `created` has kept the new entry alive up to here, which matters for a transfer because its
  // destination leg already points at it.
  if (isNew) ctx.insert(created);
  return saveOrReport(ctx, "Failed saving entry: ");
}

ChangeResult deleteTransaction(Context& ctx, const Uuid& id) {
  Entry* entry = nullptr;
  try {
    entry = fetchEntry(ctx, id);
  } catch (const StoreError& e) {
    logLine(std::string("Failed deleting entry: ") + e.what());
    return {localized("The change could not be saved."), e.what()};
  }
  if (!entry) return {localized("This transaction no longer exists.")};

  // Runs while the legs are still linked, since it reaches the other account through them. Either
  // leg's id will do: the balances of both are restored and both are removed.
  reverseBalanceEffect(*entry);
  if (Entry* source = entry->entry()) ctx.remove(source);
  if (Entry* destination = entry->inverseEntry()) ctx.remove(destination);
  ctx.remove(entry);
  return saveOrReport(ctx, "Failed deleting entry: ");
}

}  // namespace brellow
