/*
 * Exercises the account editor's functions: starting, drafting, saving, deleting, merging and
 * reordering accounts. The tests build records in the ctx inherited from the ledger fixture, save
 * them, call the function under test and then mostly read the result back through a new context,
 * so that they see what was stored and not what ctx still holds in memory. Edits go through an
 * AccountDraft, which saveAccount checks and then writes to the account. The add helpers for
 * entries and transfers leave balances alone, so a test either states balances that already
 * include them or books their effect itself.
 */
#include "editing/accounts_editing.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/money.h"
#include "editing/entry_balances.h"
#include "editing/entry_editor.h"
#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

class AccountsEditing : public test::Ledger {
 protected:
  // The stored accounts, read afresh, by name.
  Account* stored(const std::string& name) {
    // Each call replaces the context that the previous result was read from, so use a returned
    // account before calling again. The result is null when no account has the name, and the first
    // match when several do.
    fresh = store->newContext();
    auto found = fresh->fetch(FetchDescriptor<Account>{AccountWhere::nameIs(name), {}, {}});
    return found.empty() ? nullptr : found.front();
  }
  std::unique_ptr<Context> fresh;
};

TEST_F(AccountsEditing, ANewAccountTakesTheDefaultsAndGoesAfterTheActiveOnes) {
  addAccount("Cash", nullptr, 0);
  addAccount("Bank", nullptr, 0, {.order = 1});
  addAccount("Old", nullptr, 0, {.isActive = false});
  ctx.save();
  auto a = newAccount(ctx);
  EXPECT_EQ(a->icon(), "🪧");
  EXPECT_EQ(a->name(), "");
  // Bank holds 1, the highest order among the active accounts, so the new one gets 2. The inactive
  // Old has no say in it.
  EXPECT_EQ(a->order(), 2);
  EXPECT_EQ(a->currency(), nullptr);
  EXPECT_EQ(a->balance(), 0);
  EXPECT_TRUE(a->isActive());
  EXPECT_EQ(a->modelContext(), nullptr) << "nothing is stored until the editor saves";

  // A gap left by an account that went inactive does not make the new one tie with the last.
  addAccount("Card", nullptr, 0, {.order = 5});
  ctx.save();
  // The active orders are now 0, 1 and 5. Counting the accounts would give 3 and put the new one
  // ahead of Card; the last order plus one gives 6.
  EXPECT_EQ(newAccount(ctx)->order(), 6);
}

TEST_F(AccountsEditing, TheDraftsCurrencyFallsBackToTheMainOneThenToDollars) {
  Currency* gbp = addCurrency("GBP", 0.8);
  Account* withCurrency = addAccount("Pounds", gbp, 12.5);
  Account* without = addAccount("Loose", nullptr, 0);
  ctx.save();
  auto d = accountDraft(ctx, *withCurrency);
  EXPECT_EQ(d.currencyCode, "GBP");
  EXPECT_EQ(d.name, "Pounds");
  EXPECT_EQ(d.balance, 12.5);
  EXPECT_EQ(accountDraft(ctx, *without).currencyCode, "USD");
  // The third argument makes EUR the main currency. GBP was stored without it, which is why the
  // check above still fell through to USD although no such currency is stored.
  addCurrency("EUR", 0.9, true);
  EXPECT_EQ(accountDraft(ctx, *without).currencyCode, "EUR");
}

TEST_F(AccountsEditing, SavingANewAccountTakesItsCurrencyByCode) {
  Currency* eur = addCurrency("EUR", 0.9);
  ctx.save();
  auto a = newAccount(ctx);
  EXPECT_TRUE(saveAccount(ctx, prefs, a, {"Bank", "🏦", -40.5, "EUR", true}));
  Account* bank = stored("Bank");
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(bank->icon(), "🏦");
  EXPECT_EQ(bank->balance(), -40.5);
  ASSERT_NE(bank->currency(), nullptr);
  // The two currencies come from different contexts and are different objects, so they are
  // compared by code and not by pointer.
  EXPECT_EQ(bank->currency()->code(), eur->code());

  // A code no stored currency has leaves the account without currency.
  EXPECT_TRUE(saveAccount(ctx, prefs, a, {"Bank", "🏦", 0, "XYZ", true}));
  EXPECT_EQ(stored("Bank")->currency(), nullptr);
}

TEST_F(AccountsEditing, BadNamesAndIconsAreRefusedAndNothingIsWritten) {
  auto a = newAccount(ctx);
  // Each draft has one fault: an empty name, a name that breaks off inside a UTF-8 character (\xc3
  // opens a two-byte sequence), a name of 201 characters, and two icons where one is wanted.
  for (const AccountDraft& bad :
       {AccountDraft{"", "🏦", 10, "USD", true}, AccountDraft{"Bank\xc3", "🏦", 10, "USD", true},
        AccountDraft{std::string(201, 'b'), "🏦", 10, "USD", true}, AccountDraft{"Bank", "🏦🏦", 10, "USD", true}})
    EXPECT_THROW(saveAccount(ctx, prefs, a, bad), std::invalid_argument) << bad.name << " " << bad.icon;
  EXPECT_EQ(a->modelContext(), nullptr);
  // Every refused draft asked for a balance of 10, so a 0 here shows that checking comes before
  // the first field is assigned.
  EXPECT_EQ(a->balance(), 0);
  EXPECT_FALSE(ctx.hasChanges());
}

TEST_F(AccountsEditing, ChangingActivityMovesTheAccountToTheEndOfItsNewGroup) {
  Account* cash = addAccount("Cash", nullptr, 0);
  addAccount("Bank", nullptr, 0, {.order = 1});
  addAccount("Card", nullptr, 0, {.order = 2});
  addAccount("Old", nullptr, 0, {.isActive = false});
  addAccount("Older", nullptr, 0, {.isActive = false, .order = 1});
  ctx.save();
  prefs.setSelectedAccountId(cash->id().toString());

  // This draft serves all three saves below, with one field changed before each, so a new order
  // can be traced to the change of activity alone.
  auto draft = accountDraft(ctx, *cash);
  draft.isActive = false;
  EXPECT_TRUE(saveAccount(ctx, prefs, Record::handle(cash), draft));
  EXPECT_FALSE(stored("Cash")->isActive());
  EXPECT_EQ(stored("Cash")->order(), 2) << "after the two inactive accounts";
  EXPECT_FALSE(prefs.selectedAccountId()) << "the balance screen shows every account again";

  // Counting the group would give 2, Card's own number: it goes past the last one instead.
  draft.isActive = true;
  EXPECT_TRUE(saveAccount(ctx, prefs, Record::handle(cash), draft));
  EXPECT_EQ(stored("Cash")->order(), 3) << "after Bank and Card";

  // Saving without a change of activity keeps the place.
  draft.name = "Wallet";
  EXPECT_TRUE(saveAccount(ctx, prefs, Record::handle(cash), draft));
  EXPECT_EQ(stored("Wallet")->order(), 3);
}

// The counterpart of the test above: deactivating an account clears the selection only if that
// account was the selected one.
TEST_F(AccountsEditing, TheSelectionOfAnotherAccountStays) {
  Account* cash = addAccount("Cash", nullptr, 0);
  Account* bank = addAccount("Bank", nullptr, 0, {.order = 1});
  ctx.save();
  prefs.setSelectedAccountId(bank->id().toString());
  auto draft = accountDraft(ctx, *cash);
  draft.isActive = false;
  EXPECT_TRUE(saveAccount(ctx, prefs, Record::handle(cash), draft));
  EXPECT_EQ(prefs.selectedAccountId(), bank->id().toString());
}

TEST_F(AccountsEditing, DeletingAnAccountUndoesItsTransfersAndKeepsItsOtherTransactions) {
  Currency* usd = addCurrency("USD", 1, true);
  Currency* eur = addCurrency("EUR", 0.9);
  Account* cash = addAccount("Cash", usd, 1000);
  Account* bank = addAccount("Bank", eur, 200, {.order = 1});
  Category* food = addCategory("Food");
  Entry* lunch = addEntry(12, test::day(2025, 3, 1), {.category = food, .account = cash, .currency = usd});
  Entry* tip = addEntry(3, test::day(2025, 3, 2), {.account = cash, .currency = usd});
  auto [out, in] = addTransfer(100, test::day(2025, 3, 3), cash, bank);  // Cash -> Bank, 90 EUR arrive
  auto [back, arrived] = addTransfer(50, test::day(2025, 3, 4), bank, cash);
  // Booked by hand: 200 + 90 arrived - 50 sent = 240 EUR. Undoing both transfers must lead back to
  // 200. Cash needs no such step, since it is about to be deleted.
  bank->setBalance(200 + in->amount() - 50);
  // The ids are copied while all the entries exist; four of them go with the account, and the
  // checks look them up in another context.
  const Uuid lunchId = lunch->id(), tipId = tip->id(), outId = out->id(), inId = in->id(), backId = back->id(),
             arrivedId = arrived->id();
  ctx.save();

  EXPECT_TRUE(deleteAccount(ctx, *cash));
  fresh = store->newContext();
  EXPECT_EQ(fresh->fetch<Account>().size(), 1u);
  EXPECT_DOUBLE_EQ(stored("Bank")->balance(), 200) << "as before either transfer";
  fresh = store->newContext();
  // Both legs of each transfer must go, including the two booked on Bank, which itself stays.
  for (const Uuid& id : {outId, inId, backId, arrivedId}) EXPECT_EQ(fetchEntry(*fresh, id), nullptr);
  for (const Uuid& id : {lunchId, tipId}) {
    Entry* kept = fetchEntry(*fresh, id);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->account(), nullptr);
  }
  EXPECT_EQ(fetchEntry(*fresh, lunchId)->category()->name(), "Food");
}

TEST_F(AccountsEditing, DeletingTheDestinationGivesTheSourceItsMoneyBack) {
  Currency* usd = addCurrency("USD", 1, true);
  Currency* eur = addCurrency("EUR", 0.9);
  // These are the balances after the transfer: 1000 - 100 USD on Cash and 200 + 90 EUR on Bank.
  // Deleting Bank must bring Cash back to 1000.
  Account* cash = addAccount("Cash", usd, 900);
  Account* bank = addAccount("Bank", eur, 290, {.order = 1});
  addTransfer(100, test::day(2025, 3, 3), cash, bank);
  ctx.save();
  EXPECT_TRUE(deleteAccount(ctx, *bank));
  EXPECT_DOUBLE_EQ(stored("Cash")->balance(), 1000);
  fresh = store->newContext();
  EXPECT_TRUE(fresh->fetch<Entry>().empty());
}

// Merging one "Savings" into the other: every transaction moves with its effect, in the kept
// account's currency, so that each balance stays its opening balance plus what its entries
// imply; transfers between the two go; the merged account's opening balance goes with it.
TEST_F(AccountsEditing, MergingMovesEveryTransactionAndKeepsEveryBalanceOnItsEntries) {
  for (const char* keptCode : {"EUR", "GBP"}) {
    SCOPED_TRACE(keptCode);
    Currency* usd = addCurrency("USD", 1, true);
    Currency* eur = addCurrency("EUR", 0.9);
    // The first pass merges two EUR accounts; the second keeps a GBP account, so every moved
    // amount also has to be converted.
    Currency* kept = std::string(keptCode) == "EUR" ? eur : addCurrency("GBP", 0.8);
    // Looked up by name, which works once the merge has left a single Savings. Its value is the
    // kept account's 20; the merged account's 50 is left out on purpose, so a merge that carried
    // it over would fail the balance check.
    const std::map<std::string, double> opening{{"Savings", 20}, {"Bank", 1000}};
    Account* from = addAccount("Savings", eur, 50);
    Account* into = addAccount("Savings", kept, opening.at("Savings"), {.order = 1});
    Account* bank = addAccount("Bank", usd, opening.at("Bank"), {.order = 2});
    Category* food = addCategory("Food");
    Category* salary = addCategory("Salary", "income");
    const Date d = test::day(2025, 3, 1);
    // Booked as the editor books them.
    auto book = [](Entry* e) { e->isTransferLeg() ? applyTransferEffect(*e) : applyBookedEffect(*e); };
    book(addEntry(10, d, {.category = food, .account = from, .currency = eur}));
    Entry* pay = addEntry(20, d, {.category = salary, .account = from, .currency = usd});
    book(pay);
    book(addEntry(7, d, {.account = from, .currency = eur, .type = "income"}));
    book(addEntry(3, d, {.category = food, .account = from, .currency = eur, .recurring = "monthly"}));
    book(addEntry(1, d, {.category = food, .account = into, .currency = kept}));
    auto [paid, arrived] = addTransfer(30, d, bank, from);
    // One leg is booked for each transfer, because applyTransferEffect settles both accounts from
    // it. Booking the second leg as well would count the money twice.
    book(paid);
    book(addTransfer(5, d, from, bank).first);
    book(addTransfer(4, d, from, into).first);
    book(addTransfer(2, d, into, from).first);
    prefs.setSelectedAccountId(from->id().toString());
    const Uuid intoId = into->id(), payId = pay->id(), arrivedId = arrived->id();
    ctx.save();

    const AccountMerge merged = mergeAccounts(ctx, prefs, *from, *into);
    EXPECT_TRUE(merged.saved);
    // Four plain entries, the arriving leg of the 30 transfer and the leaving leg of the 5
    // transfer. The transfers of 4 and 2 ran between the two Savings accounts, so they are removed
    // and not moved.
    EXPECT_EQ(merged.moved, 6u);
    EXPECT_EQ(merged.transfersRemoved, 2u);
    // What remains of the merged account's balance once its entries are taken off, which is its
    // opening 50.
    EXPECT_NEAR(merged.balanceLeft, 50, 1e-9);
    EXPECT_EQ(prefs.selectedAccountId(), intoId.toString());

    auto expectBalancesFollowEntries = [&](const std::string& when) {
      auto read = store->newContext();
      const auto accounts = read->fetch<Account>();
      EXPECT_EQ(accounts.size(), 2u) << when;
      for (const Account* a : accounts)
        EXPECT_NEAR(a->balance(), opening.at(a->name()) + netTotal(a->entries(), a->currency()), 1e-9)
            << a->name() << " " << when;
    };
    expectBalancesFollowEntries("after the merge");
    auto read = store->newContext();
    // The six moved entries and the expense of 1 that the kept account already had.
    EXPECT_EQ(fetchAccount(*read, intoId)->entries().size(), 7u);
    const Entry* leg = fetchEntry(*read, arrivedId);
    EXPECT_EQ(leg->currency(), fetchAccount(*read, intoId)->currency()) << "restated in the kept account's currency";
    // 30 USD arrived as 27 EUR. Kept in EUR it stays 27; kept in GBP it becomes 30 * 0.8 = 24.
    EXPECT_NEAR(leg->amount(), convert(30, usd, kept), 1e-9);

    // The income was 20 USD, so deleting it must take 18 EUR or 16 GBP off the kept account, which
    // is not the account it was first booked on.
    ASSERT_TRUE(deleteTransaction(ctx, payId));
    expectBalancesFollowEntries("after deleting a moved income");
    EXPECT_THROW(mergeAccounts(ctx, prefs, *into, *into), std::invalid_argument);

    // Both passes share one store. Without this clearing, the GBP pass would find the accounts of
    // the EUR pass and miss its count of two. Entries go before the accounts, categories and
    // currencies they refer to.
    for (Entry* e : ctx.fetch<Entry>()) ctx.remove(e);
    for (Account* a : ctx.fetch<Account>()) ctx.remove(a);
    for (Category* c : ctx.fetch<Category>()) ctx.remove(c);
    for (Currency* c : ctx.fetch<Currency>()) ctx.remove(c);
    ctx.save();
  }
}

TEST_F(AccountsEditing, ReorderingOneGroupLeavesTheOtherAlone) {
  addAccount("A", nullptr, 0);
  addAccount("B", nullptr, 0, {.order = 1});
  addAccount("X", nullptr, 0, {.isActive = false});
  addAccount("Y", nullptr, 0, {.isActive = false, .order = 1});
  addAccount("Z", nullptr, 0, {.isActive = false, .order = 2});
  ctx.save();
  // Position 2 of the inactive group goes to the front: X, Y, Z becomes Z, X, Y, and the group is
  // renumbered from 0.
  EXPECT_TRUE(moveAccounts(ctx, false, {2}, 0));
  EXPECT_EQ(stored("Z")->order(), 0);
  EXPECT_EQ(stored("X")->order(), 1);
  EXPECT_EQ(stored("Y")->order(), 2);
  EXPECT_EQ(stored("A")->order(), 0);
  EXPECT_EQ(stored("B")->order(), 1);

  // The target counts positions before the move, so 2 means behind the last of two accounts: A, B
  // becomes B, A.
  EXPECT_TRUE(moveAccounts(ctx, true, {0}, 2));
  EXPECT_EQ(stored("B")->order(), 0);
  EXPECT_EQ(stored("A")->order(), 1);
}

}  // namespace
}  // namespace brellow
