/*
 * Checks the two bulk operations, erasing all transactions and resetting all settings, on a small
 * ledger with accounts, a category, a transfer and a budget. Each test runs the operation on ctx
 * and then reads the file through another context, to see both what is gone and what must survive.
 */
#include "editing/danger_zone.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/sample_data.h"
#include "support/ledger.h"

namespace brellow {
namespace {

class DangerZone : public test::Ledger {
 protected:
  // What another context reads from the file.
  std::unique_ptr<Context> stored() { return store->newContext(); }

  // Leaves three entries in the store, as the transfer is stored as two legs. The failure test
  // counts on that number.
  void fillLedger() {
    usd = addCurrency("USD", 1, true);
    Currency* eur = addCurrency("EUR", 0.9);
    wallet = addAccount("Wallet", eur, 120);
    Account* bank = addAccount("Bank", usd, 900);
    Category* pets = addCategory("Pets only", "expense", {.budget = 50});
    addEntry(12, test::day(2025, 3, 2), {.category = pets, .account = wallet});
    addTransfer(30, test::day(2025, 3, 3), bank, wallet);
    addBudget(700);
    ctx.save();
  }

  Currency* usd = nullptr;
  Account* wallet = nullptr;
};

TEST_F(DangerZone, EraseDeletesEveryTransactionAndKeepsTheRest) {
  fillLedger();
  eraseAllTransactions(ctx);

  auto file = stored();
  EXPECT_TRUE(file->fetch<Entry>().empty());
  ASSERT_EQ(file->fetch<Account>().size(), 2u);
  // Erasing does not take the transactions back from the accounts: both keep the balances they
  // were given.
  for (Account* a : file->fetch<Account>()) EXPECT_EQ(a->balance(), a->name() == "Wallet" ? 120 : 900);
  EXPECT_EQ(file->fetch<Category>().size(), 1u);
  EXPECT_EQ(file->fetch<Budget>().size(), 1u);
}

TEST_F(DangerZone, ResetLeavesTheDefaultsInTheMainCurrencyAndTheBudget) {
  fillLedger();
  resetAllSettings(ctx);

  auto file = stored();
  EXPECT_TRUE(file->fetch<Entry>().empty());
  auto categories = file->fetch<Category>();
  EXPECT_EQ(categories.size(), SampleData::defaultCategories().size());
  EXPECT_TRUE(std::none_of(categories.begin(), categories.end(), [](Category* c) { return c->name() == "Pets only"; }));
  auto accounts = file->fetch<Account>();
  // Used for its length alone, so no currency is needed.
  const auto defaults = SampleData::defaultAccounts(nullptr);
  ASSERT_EQ(accounts.size(), defaults.size());
  for (Account* a : accounts) {
    EXPECT_NE(a->name(), "Wallet");
    ASSERT_TRUE(a->currency());
    // The reset replaces the accounts but keeps the main currency, and the new accounts are given
    // it. The Wallet's euro must not carry over.
    EXPECT_EQ(a->currency()->code(), "USD");
  }
  ASSERT_EQ(file->fetch<Budget>().size(), 1u);
  EXPECT_EQ(file->fetch<Budget>().front()->amount(), 700);
}

TEST_F(DangerZone, ResetWithoutAMainCurrencyGivesAccountsWithoutOne) {
  addAccount("Old", nullptr, 5);
  ctx.save();
  resetAllSettings(ctx);
  auto after = stored();
  for (Account* a : after->fetch<Account>()) EXPECT_EQ(a->currency(), nullptr) << a->name();
}

TEST_F(DangerZone, AFailedSaveLeavesTheStoreAndTheContextAsStored) {
  fillLedger();
  // Aborts the deletion of entries inside SQLite, so the failure comes at the save, after the
  // context has marked them all as deleted.
  test::execOnFile(store->path(),
                   "CREATE TRIGGER no_delete BEFORE DELETE ON Entry BEGIN SELECT RAISE(ABORT, 'no'); END");
  test::CapturedLog log;
  eraseAllTransactions(ctx);
  EXPECT_EQ(stored()->fetch<Entry>().size(), 3u);
  // The pending deletions have to be dropped as well; left in the context, they would go out with
  // the next successful save.
  EXPECT_FALSE(ctx.hasChanges());
  EXPECT_FALSE(log.lines.empty());
}

}  // namespace
}  // namespace brellow
