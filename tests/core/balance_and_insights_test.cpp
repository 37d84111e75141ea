/*
 * Checks that one combined pass yields the same balance feed and insights as the two separate
 * builders. The fixture fills a store with accounts, categories, a budget, entries and transfers,
 * then saves it. The test goes through combinations of selected account, metric and index, opens a
 * new context for each, builds both ways from it and compares the results as JSON text, so a
 * difference in any field the conversion writes makes it fail.
 */
#include "core/balance_and_insights.h"

#include <gtest/gtest.h>

#include "core/view_state_json.h"
#include "support/ledger.h"

namespace brellow {
namespace {

using test::day;

// The shared pass must build exactly what the two builders build alone, whatever the feed shows.
class BalanceAndInsightsTest : public test::Ledger {
 protected:
  Account* wallet = nullptr;
  Account* savings = nullptr;

  void SetUp() override {
    Currency* usd = addCurrency("USD", 1, true);
    Currency* eur = addCurrency("EUR", 0.9);
    wallet = addAccount("Wallet", usd, 500);
    savings = addAccount("Savings", eur, 1000);
    Account* closed = addAccount("Closed", usd, 20, {.isActive = false});
    Category* food = addCategory("Food", "expense", {.color = "red", .budget = 100});
    Category* pay = addCategory("Pay", "income");
    addBudget(400);
    addEntry(12.5, day(2025, 3, 14), {.category = food, .account = wallet, .note = "lunch"});
    addEntry(8, day(2025, 3, 14), {.category = food, .account = savings, .currency = eur});
    addEntry(3000, day(2025, 3, 1), {.category = pay, .account = wallet});
    addEntry(40, day(2025, 1, 20), {.category = food, .account = closed});
    addEntry(7, day(2024, 11, 2), {.account = wallet});  // no category
    addEntry(60, day(2023, 6, 30), {.category = food});  // no account
    addTransfer(250, day(2025, 2, 10), wallet, savings);
    addTransfer(90, day(2025, 3, 15), savings, wallet);
    // Saved here because the test builds from new contexts, which read the store and not the
    // pending changes of ctx.
    ctx.save();
  }
};

TEST_F(BalanceAndInsightsTest, OnePassBuildsWhatEachBuilderBuildsAlone) {
  // Three selections, two metrics and two indexes give 12 rounds over the same stored data.
  for (const char* selected : {"", "wallet", "savings"}) {
    for (Metric metric : {Metric::expense, Metric::income}) {
      for (std::int64_t index : {0, -1}) {
        SCOPED_TRACE(std::string(selected) + " " + std::string(word(metric)) + " " + std::to_string(index));
        const std::string name = selected;
        // Set in every round, also to no account, since prefs outlives the round and would
        // otherwise keep the previous choice.
        prefs.setSelectedAccountId(name == "wallet"    ? std::optional<std::string>(wallet->id().toString())
                                   : name == "savings" ? std::optional<std::string>(savings->id().toString())
                                                       : std::nullopt);
        auto fresh = store->newContext();
        // The second index is one below the first, so the rounds ask for 0 with -1 and for -1 with
        // -2.
        const BalanceAndInsights both = buildBalanceAndInsights(20, metric, index, index - 1, *fresh, prefs);
        const BalanceState balance = buildBalance(20, *fresh, prefs);
        const Insights insights = buildInsights(metric, index, index - 1, *fresh, prefs);
        EXPECT_EQ(toJson(both.balance).dump(1), toJson(balance).dump(1));
        EXPECT_EQ(toJson(both.insights.monthly).dump(1), toJson(insights.monthly).dump(1));
        EXPECT_EQ(toJson(both.insights.yearly).dump(1), toJson(insights.yearly).dump(1));
        // Not trivially equal: the pass saw the transactions.
        EXPECT_TRUE(both.insights.monthly.hasEntries);
        EXPECT_FALSE(both.balance.sections.empty());
      }
    }
  }
}

}  // namespace
}  // namespace brellow
