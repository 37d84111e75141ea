/*
 * Checks the accounts screen's state against a small ledger built afresh by each test. Records go
 * in through the fixture's context and are saved, then a second context builds the state, so what
 * is checked has been through the store. The cases cover the converted total, the split into
 * active and inactive rows, value formatting, transaction counters and the empty store.
 */
#include "core/accounts_overview.h"

#include <gtest/gtest.h>

#include "support/ledger.h"

namespace brellow {
namespace {

class AccountsOverview : public test::Ledger {
 protected:
  // Builds from a new context, so records reach it only after ctx.save().
  AccountsState buildFresh() {
    auto fresh = store->newContext();
    return buildAccounts(*fresh, prefs);
  }
};

std::vector<std::string> labels(const std::vector<RowState>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.label);
  return out;
}

TEST_F(AccountsOverview, TotalsTheActiveAccountsInTheMainCurrency) {
  Currency* usd = addCurrency("USD", 1, true);
  Currency* eur = addCurrency("EUR", 0.9);
  addAccount("Bank", eur, 200, {.order = 2});
  addAccount("Old", usd, 50, {.isActive = false, .order = 1});
  addAccount("Cash", usd, 100);
  ctx.save();

  auto s = buildFresh();
  EXPECT_TRUE(s.useAccounts);
  // Rates are units per dollar: 200 EUR / 0.9 = 222.22 USD, plus 100 USD cash gives 322.22. The 50
  // in the inactive account is left out.
  EXPECT_NEAR(s.stats.amount, 100 + 200 / 0.9, 1e-9);
  EXPECT_NEAR(s.stats.amount, 322.22, 0.005);
  EXPECT_EQ(s.stats.id, 0);
  EXPECT_EQ(s.stats.currencyCode, "USD");
  EXPECT_FALSE(s.stats.title);
  EXPECT_FALSE(s.stats.subtitle);
  EXPECT_FALSE(s.stats.isLink);

  // By order; the inactive account sorts with the others in `rows`.
  EXPECT_EQ(labels(s.rows), (std::vector<std::string>{"Cash", "Old", "Bank"}));
  // Even Old is unmarked here; the inactive flag is set only on its copy in inactiveRows.
  for (const auto& r : s.rows) EXPECT_FALSE(r.isInactive);
  EXPECT_EQ(labels(s.activeRows), (std::vector<std::string>{"Cash", "Bank"}));
  for (const auto& r : s.activeRows) EXPECT_FALSE(r.isInactive);
  ASSERT_EQ(s.inactiveRows.size(), 1u);
  EXPECT_EQ(s.inactiveRows[0].label, "Old");
  EXPECT_TRUE(s.inactiveRows[0].isInactive);
}

TEST_F(AccountsOverview, RowsShowTheBalanceInTheAccountsOwnCurrency) {
  addCurrency("EUR", 0.9, true, true);
  Currency* gbp = addCurrency("GBP", 0.8);
  Account* bank = addAccount("Bank", gbp, 1234.4);
  Account* loose = addAccount("Loose", nullptr, 50, {.order = 1});
  ctx.save();

  // Conversion goes through the dollar: 1234.4 GBP / 0.8 = 1543 USD, times 0.9 = 1388.70 EUR, and
  // the loose 50 makes 1438.70.
  auto s = buildFresh();
  // No currency: shown as dollars and added as it is.
  EXPECT_NEAR(s.stats.amount, 1234.4 / 0.8 * 0.9 + 50, 1e-9);
  EXPECT_EQ(s.stats.currencyCode, "EUR");
  EXPECT_TRUE(s.stats.isShortSymbol);
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0].id, bank->id());
  EXPECT_EQ(s.rows[0].value, "£1,234");  // displayCoins unset: no cents
  EXPECT_EQ(s.rows[1].id, loose->id());
  EXPECT_EQ(s.rows[1].value, "$50");
  EXPECT_EQ(s.rows[0].rawValue, 0);
  EXPECT_FALSE(s.rows[0].color);
  EXPECT_FALSE(s.rows[0].budget);

  prefs.setDisplayCoins(true);
  EXPECT_EQ(buildFresh().rows[0].value, "£1,234.40");
}

TEST_F(AccountsOverview, CountsTheTransactionsOfEachAccount) {
  Account* empty = addAccount("Empty", nullptr, 0);
  Account* busy = addAccount("Busy", nullptr, 0, {.order = 1});
  Account* other = addAccount("Other", nullptr, 0, {.isActive = false, .order = 2});
  addEntry(1, test::day(2025, 3, 1), {.account = busy});
  addEntry(2, test::day(2024, 3, 1), {.account = busy});
  addTransfer(3, test::day(2025, 3, 2), busy, other);  // one leg on each
  addEntry(4, test::day(2025, 3, 3));
  ctx.save();

  auto s = buildFresh();
  EXPECT_FALSE(s.rows[0].counter) << "no transactions, no counter";
  // Two entries plus one transfer leg make 3. The entry without an account is counted nowhere.
  EXPECT_EQ(s.rows[1].counter, 3);
  EXPECT_EQ(s.inactiveRows[0].counter, 1);
  EXPECT_EQ(s.rows[0].id, empty->id());

  // Unsaved transactions of the context count too.
  addEntry(5, test::day(2025, 3, 4), {.account = empty});
  // Built on ctx itself, since the fifth entry is not saved and a new context would miss it.
  auto unsaved = buildAccounts(ctx, prefs);
  EXPECT_EQ(unsaved.rows[0].counter, 1);
  EXPECT_EQ(unsaved.rows[1].counter, 3);
  // accountRow counts for itself when not told.
  EXPECT_EQ(accountRow(*busy, false, false).counter, 3);
}

TEST_F(AccountsOverview, NoAccountsAtAll) {
  prefs.setUseAccounts(false);
  auto s = buildFresh();
  EXPECT_FALSE(s.useAccounts);
  EXPECT_EQ(s.stats.amount, 0);
  EXPECT_EQ(s.stats.currencyCode, "USD");
  EXPECT_TRUE(s.rows.empty());
  EXPECT_TRUE(s.activeRows.empty());
  EXPECT_TRUE(s.inactiveRows.empty());
}

}  // namespace
}  // namespace brellow
