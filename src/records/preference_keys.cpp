/*
 * Gives typed access to the app's settings in a Preferences store. Reads replace an absent or
 * unusable value with the setting's default or none, and enums are kept as the words from word().
 * Optional values are written through setText and setDate, where none removes the key. The object
 * holds just a reference and caches nothing, so the store must outlive it and changes made
 * elsewhere show at the next read.
 */
#include "records/preference_keys.h"

namespace brellow {

// The migration manager builds its mark in the store from this same key, so a changed spelling
// would lose both marks and run the repair again on data already repaired.
std::string_view flagKey(Migration m) {
  switch (m) {
    case Migration::doubledCurrencies:
      return prefkey::doubledCurrencies;
    case Migration::assignedIDs:
      return prefkey::assignedIDs;
    case Migration::removeExpiredRecurrings:
      return prefkey::removeExpiredRecurrings;
    case Migration::adjustCurrencySymbols:
      return prefkey::adjustCurrencySymbolsForUkrainians;
  }
  return prefkey::doubledCurrencies;
}

std::optional<std::string> AppPreferences::text(std::string_view key) const { return store_.string(key); }

// Only none removes the key; an empty string is stored as a value. A caller that wants empty to
// mean none has to convert it first, as setSelectedAccountId does.
void AppPreferences::setText(std::string_view key, std::optional<std::string_view> value) {
  if (value)
    store_.set(key, std::string(*value));
  else
    store_.remove(key);
}

void AppPreferences::setDate(std::string_view key, std::optional<Date> value) {
  if (value)
    store_.set(key, *value);
  else
    store_.remove(key);
}

// Falls back in two cases: nothing stored, and a word that names no period. With fallback monthly,
// "daily" gives monthly, while "all" gives Period::all.
Period AppPreferences::periodOr(std::string_view key, Period fallback) const {
  auto w = text(key);
  if (!w) return fallback;
  return periodFromWord(*w).value_or(fallback);
}

// Looks at the raw object to tell a stored false from no Boolean at all. An absent key or a value
// of another type leaves `b` null and gives true.
bool AppPreferences::useAccounts() const {
  auto v = store_.object(prefkey::useAccounts);
  const bool* b = v ? std::get_if<bool>(&*v) : nullptr;
  return b ? *b : true;
}
void AppPreferences::setUseAccounts(bool on) { store_.set(prefkey::useAccounts, on); }

// Shares its key with displayCoinsForBuilders(), so one setDisplayCoins() call serves both; they
// are separate methods because their defaults differ.
bool AppPreferences::displayCoinsForScreens() const {
  auto v = store_.object(prefkey::displayCoins);
  const bool* b = v ? std::get_if<bool>(&*v) : nullptr;
  return b ? *b : true;
}
bool AppPreferences::displayCoinsForBuilders() const { return store_.boolValue(prefkey::displayCoins); }
void AppPreferences::setDisplayCoins(bool on) { store_.set(prefkey::displayCoins, on); }

std::optional<std::string> AppPreferences::selectedAccountId() const { return text(prefkey::selectedAccountId); }
void AppPreferences::setSelectedAccountId(std::optional<std::string_view> id) {
  // An empty id is what the picker sends for "All Accounts".
  setText(prefkey::selectedAccountId, id && !id->empty() ? id : std::nullopt);
}

// An unknown word reads as none, just like an absent key, so callers have one case to handle and
// choose the default themselves.
std::optional<EntryType> AppPreferences::selectedEntryType() const {
  auto w = text(prefkey::selectedEntryType);
  return w ? entryTypeFromWord(*w) : std::nullopt;
}
void AppPreferences::setSelectedEntryType(EntryType type) {
  store_.set(prefkey::selectedEntryType, std::string(word(type)));
}

// This and the other last-used texts are stored as given. Nothing here checks that a matching
// record exists, so a caller must be ready for a name or code that finds nothing.
std::optional<std::string> AppPreferences::lastUsedAccount() const { return text(prefkey::lastUsedAccount); }
void AppPreferences::setLastUsedAccount(std::optional<std::string_view> name) {
  setText(prefkey::lastUsedAccount, name);
}
std::optional<std::string> AppPreferences::lastUsedTransferAccount() const {
  return text(prefkey::lastUsedTransferAccount);
}
void AppPreferences::setLastUsedTransferAccount(std::optional<std::string_view> name) {
  setText(prefkey::lastUsedTransferAccount, name);
}
std::optional<std::string> AppPreferences::lastUsedExpenseCategory() const {
  return text(prefkey::lastUsedExpenseCategory);
}
void AppPreferences::setLastUsedExpenseCategory(std::optional<std::string_view> name) {
  setText(prefkey::lastUsedExpenseCategory, name);
}
std::optional<std::string> AppPreferences::lastUsedIncomeCategory() const {
  return text(prefkey::lastUsedIncomeCategory);
}
void AppPreferences::setLastUsedIncomeCategory(std::optional<std::string_view> name) {
  setText(prefkey::lastUsedIncomeCategory, name);
}
std::optional<std::string> AppPreferences::lastUsedCurrency() const { return text(prefkey::lastUsedCurrency); }
void AppPreferences::setLastUsedCurrency(std::optional<std::string_view> code) {
  setText(prefkey::lastUsedCurrency, code);
}

std::optional<Date> AppPreferences::lastUsedEntryDate() const { return store_.date(prefkey::lastUsedEntryDate); }
// Passing none forgets the date, and the getter then has no date to return.
void AppPreferences::setLastUsedEntryDate(std::optional<Date> date) { setDate(prefkey::lastUsedEntryDate, date); }
std::optional<Date> AppPreferences::lastUsedEntryDateTimestamp() const {
  return store_.date(prefkey::lastUsedEntryDateTimestamp);
}
void AppPreferences::setLastUsedEntryDateTimestamp(std::optional<Date> date) {
  setDate(prefkey::lastUsedEntryDateTimestamp, date);
}

Period AppPreferences::insightsPeriod() const { return periodOr(prefkey::insightsPeriod, Period::monthly); }
void AppPreferences::setInsightsPeriod(Period p) { store_.set(prefkey::insightsPeriod, std::string(word(p))); }

// An absent value is an empty optional, which never equals "income", so missing and unknown words
// both become expense without a separate check.
Metric AppPreferences::metric() const { return text(prefkey::metric) == "income" ? Metric::income : Metric::expense; }
void AppPreferences::setMetric(Metric m) { store_.set(prefkey::metric, std::string(word(m))); }

Period AppPreferences::period() const { return periodOr(prefkey::period, Period::monthly); }
void AppPreferences::setPeriod(Period p) { store_.set(prefkey::period, std::string(word(p))); }

// Returns the stored text unchecked. The default "annual" is not a word recurringFromWord accepts;
// that one is "yearly".
std::string AppPreferences::recurringPeriod() const { return text(prefkey::recurringPeriod).value_or("annual"); }

bool AppPreferences::isOnboarded() const { return store_.boolValue(prefkey::isOnboarded); }
void AppPreferences::setOnboarded(bool done) { store_.set(prefkey::isOnboarded, done); }

std::optional<Date> AppPreferences::reviewTimestamp() const { return store_.date(prefkey::reviewTimestamp); }
void AppPreferences::setReviewTimestamp(std::optional<Date> date) { setDate(prefkey::reviewTimestamp, date); }

double AppPreferences::lastRatesUpdate() const { return store_.doubleValue(prefkey::lastRatesUpdate); }
void AppPreferences::setLastRatesUpdate(double seconds) { store_.set(prefkey::lastRatesUpdate, seconds); }

void AppPreferences::removeCurrenciesNumberToSync() { store_.remove(prefkey::currenciesNumberToSync); }

bool AppPreferences::migrationDone(Migration m) const { return store_.boolValue(flagKey(m)); }
// Can only set the flag, not clear it. For a repeat, removeDoubledCurrencies takes `force`
// instead.
void AppPreferences::setMigrationDone(Migration m) { store_.set(flagKey(m), true); }

// Apart from a string for selectedAccountId, values are stored without a check of type or wording,
// and the typed getters deal with them on reading: "daily" written under the period key is kept,
// yet period() returns monthly. A value for selectedAccountId that is not a string is also stored
// as it is.
void AppPreferences::setValue(std::string_view key, const PreferenceValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (key == prefkey::selectedAccountId && text)
    setSelectedAccountId(*text);
  else
    store_.set(key, value);
}

}  // namespace brellow
