#pragma once

// The preference keys the app uses and typed access to them. The keys are read back
// from files written by earlier runs, so their spelling never changes.

#include <optional>
#include <string>
#include <string_view>

#include "platform/date.h"
#include "platform/preferences.h"
#include "records/kinds.h"

namespace brellow {

namespace prefkey {
inline constexpr std::string_view useAccounts = "useAccounts";
inline constexpr std::string_view displayCoins = "displayCoins";
inline constexpr std::string_view selectedAccountId = "selectedAccountId";
inline constexpr std::string_view selectedEntryType = "selectedEntryType";
inline constexpr std::string_view lastUsedAccount = "lastUsedAccount";
inline constexpr std::string_view lastUsedTransferAccount = "lastUsedTransferAccount";
inline constexpr std::string_view lastUsedExpenseCategory = "lastUsedExpenseCategory";
inline constexpr std::string_view lastUsedIncomeCategory = "lastUsedIncomeCategory";
inline constexpr std::string_view lastUsedCurrency = "lastUsedCurrency";
inline constexpr std::string_view lastUsedEntryDate = "lastUsedEntryDate";
inline constexpr std::string_view lastUsedEntryDateTimestamp = "lastUsedEntryDateTimestamp";
inline constexpr std::string_view insightsPeriod = "insightsPeriod";
inline constexpr std::string_view metric = "metric";
inline constexpr std::string_view period = "period";
inline constexpr std::string_view recurringPeriod = "recurringPeriod";
inline constexpr std::string_view isOnboarded = "isOnboarded";
inline constexpr std::string_view reviewTimestamp = "reviewTimestamp";
inline constexpr std::string_view lastRatesUpdate = "lastRatesUpdate";
inline constexpr std::string_view currenciesNumberToSync = "currenciesNumberToSync";
// One-time data repairs, each done once its flag is true.
inline constexpr std::string_view doubledCurrencies = "DoubledCurrencies";
inline constexpr std::string_view assignedIDs = "assignedIDs3/01/2025";
inline constexpr std::string_view removeExpiredRecurrings = "removeExpiredRecurrings3/18/2025";
inline constexpr std::string_view adjustCurrencySymbolsForUkrainians = "adjustCurrencySymbolsForUkrainians";
}  // namespace prefkey

enum class Migration { doubledCurrencies, assignedIDs, removeExpiredRecurrings, adjustCurrencySymbols };
std::string_view flagKey(Migration m);

// Reads apply each key's default; writes of an optional value remove the key for none.
class AppPreferences {
 public:
  explicit AppPreferences(Preferences& store) : store_(store) {}
  Preferences& store() const { return store_; }

  bool useAccounts() const;  // true unless a Boolean false is stored
  void setUseAccounts(bool on);

  // The screens show cents until told otherwise; the model's builders do not.
  bool displayCoinsForScreens() const;
  bool displayCoinsForBuilders() const;
  void setDisplayCoins(bool on);

  std::optional<std::string> selectedAccountId() const;           // none: all accounts
  void setSelectedAccountId(std::optional<std::string_view> id);  // empty or none removes

  std::optional<EntryType> selectedEntryType() const;
  void setSelectedEntryType(EntryType type);

  std::optional<std::string> lastUsedAccount() const;
  void setLastUsedAccount(std::optional<std::string_view> name);
  std::optional<std::string> lastUsedTransferAccount() const;
  void setLastUsedTransferAccount(std::optional<std::string_view> name);
  std::optional<std::string> lastUsedExpenseCategory() const;
  void setLastUsedExpenseCategory(std::optional<std::string_view> name);
  std::optional<std::string> lastUsedIncomeCategory() const;
  void setLastUsedIncomeCategory(std::optional<std::string_view> name);
  std::optional<std::string> lastUsedCurrency() const;
  void setLastUsedCurrency(std::optional<std::string_view> code);

  std::optional<Date> lastUsedEntryDate() const;
  void setLastUsedEntryDate(std::optional<Date> date);
  std::optional<Date> lastUsedEntryDateTimestamp() const;
  void setLastUsedEntryDateTimestamp(std::optional<Date> date);

  Period insightsPeriod() const;  // monthly unless a period word is stored
  void setInsightsPeriod(Period p);
  Metric metric() const;  // income only for exactly "income"
  void setMetric(Metric m);
  Period period() const;  // monthly unless a period word is stored
  void setPeriod(Period p);
  std::string recurringPeriod() const;  // "annual" when absent

  bool isOnboarded() const;
  void setOnboarded(bool done);

  std::optional<Date> reviewTimestamp() const;
  void setReviewTimestamp(std::optional<Date> date);

  double lastRatesUpdate() const;  // seconds since 1970; 0 when never updated
  void setLastRatesUpdate(double seconds);

  void removeCurrenciesNumberToSync();

  bool migrationDone(Migration m) const;
  void setMigrationDone(Migration m);

  // A value for any key (a command line's raw write), by the rule of the key's own setter where
  // it has one: an empty "selectedAccountId" removes the key.
  void setValue(std::string_view key, const PreferenceValue& value);

 private:
  std::optional<std::string> text(std::string_view key) const;
  void setText(std::string_view key, std::optional<std::string_view> value);
  void setDate(std::string_view key, std::optional<Date> value);
  Period periodOr(std::string_view key, Period fallback) const;

  Preferences& store_;
};

}  // namespace brellow
