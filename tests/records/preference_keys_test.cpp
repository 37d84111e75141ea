/*
 * Checks typed preference accessors against the raw key-value store beneath them. The tests enter
 * through one layer and look from the other: a typed setter is verified by reading the raw key,
 * and a raw value of the wrong type or spelling is planted to see which fallback the typed getter
 * gives. Key names are written out as literals in many checks, so a changed constant fails here
 * instead of silently losing saved values. Both layers work on one store object, so a write is
 * visible to the next read without a save or reload.
 */
#include "records/preference_keys.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

// The members depend on their declaration order: the folder must exist before the store takes a
// path in it, and prefs is built on that store. GoogleTest constructs the fixture anew for each
// test, so no value carries over from one test to another.
class AppPreferencesTest : public ::testing::Test {
 protected:
  test::TempDir scratch;
  Preferences store{scratch.path() / "preferences.json"};
  AppPreferences prefs{store};
};

TEST_F(AppPreferencesTest, FreshInstallDefaults) {
  EXPECT_TRUE(prefs.useAccounts());
  EXPECT_FALSE(prefs.isOnboarded());
  EXPECT_EQ(prefs.metric(), Metric::expense);
  EXPECT_EQ(prefs.insightsPeriod(), Period::monthly);
  EXPECT_EQ(prefs.period(), Period::monthly);
  EXPECT_EQ(prefs.recurringPeriod(), "annual");
  EXPECT_EQ(prefs.lastRatesUpdate(), 0.0);
  EXPECT_TRUE(prefs.displayCoinsForScreens());
  // Screens and builders read the same displayCoins key but disagree when it is absent: true for
  // the one, false for the other.
  EXPECT_FALSE(prefs.displayCoinsForBuilders());
  EXPECT_EQ(prefs.selectedAccountId(), std::nullopt);
  EXPECT_EQ(prefs.selectedEntryType(), std::nullopt);
  EXPECT_EQ(prefs.lastUsedEntryDate(), std::nullopt);
  EXPECT_EQ(prefs.reviewTimestamp(), std::nullopt);
  for (Migration m : {Migration::doubledCurrencies, Migration::assignedIDs, Migration::removeExpiredRecurrings,
                      Migration::adjustCurrencySymbols})
    EXPECT_FALSE(prefs.migrationDone(m));
  EXPECT_FALSE(std::filesystem::exists(store.file())) << "reading must not create the file";
}

TEST_F(AppPreferencesTest, MetricIsIncomeOnlyForTheExactWord) {
  const std::vector<std::pair<PreferenceValue, Metric>> cases = {
      {std::string("income"), Metric::income},  {std::string("expense"), Metric::expense},
      {std::string("Income"), Metric::expense}, {std::string("INCOME"), Metric::expense},
      {std::string(""), Metric::expense},       {true, Metric::expense},
  };
  for (const auto& [stored, expected] : cases) {
    // The trace prints the variant's index, which tells a text case from the boolean one but not
    // one text from another.
    SCOPED_TRACE(::testing::PrintToString(stored.index()));
    store.set(prefkey::metric, stored);
    EXPECT_EQ(prefs.metric(), expected);
  }
  prefs.setMetric(Metric::income);
  EXPECT_EQ(store.string("metric"), "income");
}

// A stored word must match exactly, case included. "annual", although it is the default of
// recurringPeriod, is no Period word and so reads as monthly, as does a number.
TEST_F(AppPreferencesTest, PeriodsReadTheirWordOrMonthly) {
  const std::vector<std::pair<PreferenceValue, Period>> cases = {
      {std::string("weekly"), Period::weekly},  {std::string("quarterly"), Period::quarterly},
      {std::string("yearly"), Period::yearly},  {std::string("all"), Period::all},
      {std::string("Weekly"), Period::monthly}, {std::string("annual"), Period::monthly},
      {std::string(""), Period::monthly},       {2.0, Period::monthly},
  };
  for (std::string_view key : {prefkey::insightsPeriod, prefkey::period}) {
    for (const auto& [stored, expected] : cases) {
      SCOPED_TRACE(std::string(key) + " " + ::testing::PrintToString(stored.index()));
      store.set(key, stored);
      EXPECT_EQ(key == prefkey::period ? prefs.period() : prefs.insightsPeriod(), expected);
    }
  }
  // The two setters get different values, so a mix-up of their keys would show in the raw reads.
  prefs.setInsightsPeriod(Period::quarterly);
  prefs.setPeriod(Period::all);
  EXPECT_EQ(store.string("insightsPeriod"), "quarterly");
  EXPECT_EQ(store.string("period"), "all");
}

TEST_F(AppPreferencesTest, SelectedAccountIdEmptyOrNoneRemovesTheKey) {
  const std::string id = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  prefs.setSelectedAccountId(id);
  EXPECT_EQ(store.string("selectedAccountId"), id);
  prefs.setSelectedAccountId("");
  // object() also returns values that are not text, so nullopt here means that the key is gone and
  // not that it holds another type.
  EXPECT_EQ(store.object("selectedAccountId"), std::nullopt);
  // The id is stored again so that the nullopt call has a key to remove.
  prefs.setSelectedAccountId(id);
  prefs.setSelectedAccountId(std::nullopt);
  EXPECT_EQ(store.object("selectedAccountId"), std::nullopt);
  EXPECT_EQ(prefs.selectedAccountId(), std::nullopt);
}

// Writing by key name must not bypass the rule of the typed setter: an empty account id removes
// the key on this path too.
TEST_F(AppPreferencesTest, RawWritesFollowTheKeysOwnRule) {
  prefs.setValue("selectedAccountId", std::string("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  prefs.setValue("selectedAccountId", std::string());
  EXPECT_EQ(store.object("selectedAccountId"), std::nullopt);
  // Keys without a rule of their own take the value as it is, an empty text included.
  prefs.setValue("lastUsedAccount", std::string());
  EXPECT_EQ(store.string("lastUsedAccount"), "");
  prefs.setValue("displayCoins", true);
  EXPECT_EQ(store.object("displayCoins"), PreferenceValue(true));
}

// Absence and a wrong type are treated alike: the text "false" and the number 0.0 both read as
// true, because neither is a stored boolean.
TEST_F(AppPreferencesTest, BooleansWithADefaultOfTrueNeedAStoredBoolean) {
  const std::vector<std::pair<PreferenceValue, bool>> cases = {
      {false, false},
      {true, true},
      {std::string("false"), true},
      {0.0, true},
  };
  for (const auto& [stored, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(stored.index()));
    store.set(prefkey::useAccounts, stored);
    store.set(prefkey::displayCoins, stored);
    EXPECT_EQ(prefs.useAccounts(), expected);
    EXPECT_EQ(prefs.displayCoinsForScreens(), expected);
    // The builders' reading only ever sees a stored true.
    EXPECT_EQ(prefs.displayCoinsForBuilders(), std::holds_alternative<bool>(stored) && expected);
  }
}

TEST_F(AppPreferencesTest, DatesAreWrittenOrRemoved) {
  // The odd microseconds at the end would be lost if a date were rounded to milliseconds or
  // seconds on its way to the file.
  const Date saved = dateFromMicros(1'700'000'000'654'321);
  const Date written = dateFromMicros(1'700'000'100'000'001);
  prefs.setLastUsedEntryDate(saved);
  prefs.setLastUsedEntryDateTimestamp(written);
  prefs.setReviewTimestamp(written);

  // A second store on the same file reads what was written to disk, not the values held in memory
  // by the first.
  Preferences reopened(store.file());
  AppPreferences again(reopened);
  EXPECT_EQ(again.lastUsedEntryDate(), saved);
  EXPECT_EQ(again.lastUsedEntryDateTimestamp(), written);
  EXPECT_EQ(again.reviewTimestamp(), written);

  prefs.setLastUsedEntryDate(std::nullopt);
  prefs.setLastUsedEntryDateTimestamp(std::nullopt);
  EXPECT_EQ(store.object("lastUsedEntryDate"), std::nullopt);
  EXPECT_EQ(store.object("lastUsedEntryDateTimestamp"), std::nullopt);

  // A date written as text is not parsed; the getter treats it as no date.
  store.set(prefkey::reviewTimestamp, std::string("2025-01-01"));
  EXPECT_EQ(prefs.reviewTimestamp(), std::nullopt);
}

TEST_F(AppPreferencesTest, TextsAndTheirKeys) {
  prefs.setSelectedEntryType(EntryType::transfer);
  prefs.setLastUsedAccount("Cash");
  prefs.setLastUsedTransferAccount("Savings");
  prefs.setLastUsedExpenseCategory("Food");
  prefs.setLastUsedIncomeCategory("Salary");
  prefs.setLastUsedCurrency("UAH");
  EXPECT_EQ(store.string("selectedEntryType"), "transfer");
  EXPECT_EQ(store.string("lastUsedAccount"), "Cash");
  EXPECT_EQ(store.string("lastUsedTransferAccount"), "Savings");
  EXPECT_EQ(store.string("lastUsedExpenseCategory"), "Food");
  EXPECT_EQ(store.string("lastUsedIncomeCategory"), "Salary");
  EXPECT_EQ(store.string("lastUsedCurrency"), "UAH");
  EXPECT_EQ(prefs.selectedEntryType(), EntryType::transfer);
  EXPECT_EQ(prefs.lastUsedTransferAccount(), "Savings");

  // Entry types are matched with case, so the capital T reads as no selection, not as a default
  // type.
  store.set(prefkey::selectedEntryType, std::string("Transfer"));
  EXPECT_EQ(prefs.selectedEntryType(), std::nullopt);
  prefs.setLastUsedAccount(std::nullopt);
  EXPECT_EQ(prefs.lastUsedAccount(), std::nullopt);

  // This period is handed back as the stored text and is not converted to a Period.
  store.set(prefkey::recurringPeriod, std::string("monthly"));
  EXPECT_EQ(prefs.recurringPeriod(), "monthly");
}

TEST_F(AppPreferencesTest, RatesUpdateTimeIsSecondsAsADouble) {
  // A quarter second has an exact binary form, so comparing doubles for equality is sound here.
  prefs.setLastRatesUpdate(1'741'003'200.25);
  EXPECT_EQ(store.object("lastRatesUpdate"), PreferenceValue(1'741'003'200.25));
  EXPECT_EQ(prefs.lastRatesUpdate(), 1'741'003'200.25);
}

TEST_F(AppPreferencesTest, MigrationFlagsUseTheirExactKeys) {
  const std::vector<std::pair<Migration, std::string>> cases = {
      {Migration::doubledCurrencies, "DoubledCurrencies"},
      {Migration::assignedIDs, "assignedIDs3/01/2025"},
      {Migration::removeExpiredRecurrings, "removeExpiredRecurrings3/18/2025"},
      {Migration::adjustCurrencySymbols, "adjustCurrencySymbolsForUkrainians"},
  };
  for (const auto& [migration, key] : cases) {
    SCOPED_TRACE(key);
    // Flags set in earlier rounds are still stored at this point, so two migrations sharing a key
    // would fail this check.
    EXPECT_FALSE(prefs.migrationDone(migration));
    prefs.setMigrationDone(migration);
    EXPECT_EQ(store.object(key), PreferenceValue(true));
    EXPECT_TRUE(prefs.migrationDone(migration));
  }
}

TEST_F(AppPreferencesTest, SyncCountIsRemovedWhateverItHolds) {
  // A value is planted first, since removing an absent key would prove nothing.
  store.set("currenciesNumberToSync", 12.0);
  prefs.removeCurrenciesNumberToSync();
  EXPECT_EQ(store.object("currenciesNumberToSync"), std::nullopt);
}

}  // namespace
}  // namespace brellow
