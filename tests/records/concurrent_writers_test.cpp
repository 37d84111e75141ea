// Several writers on one store file: contexts of one container, and a second container on the
// same file standing in for another process.
#include <gtest/gtest.h>

#include "editing/accounts_editing.h"
#include "editing/entry_balances.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/dates.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

// Each test starts from one account with a balance of 100 and one transaction of 10 on it. Every
// context has its own object for the same row, so the fixture keeps store keys and the tests look
// the records up again in the context they work with.
class ConcurrentWritersTest : public ::testing::Test, protected test::StoreSetup {
 protected:
  // Another process with the same data folder.
  std::unique_ptr<Container> other = openStore(dir / "store.sqlite");
  std::int64_t cashKey = 0;
  std::int64_t entryKey = 0;

  void SetUp() override {
    test::RecordMaker make(ctx);
    Account* cash = make.addAccount("Cash", nullptr, 100);
    Entry* lunch = make.addEntry(10, test::day(2026, 3, 1), {.account = cash});
    ctx.save();
    cashKey = cash->storeKey();
    entryKey = lunch->storeKey();
  }

  // Dereferences the lookup without a check, so the key must name a record that the context can
  // still find. For a deleted record object() gives null.
  static Account& account(Context& c, std::int64_t key) {
    return *static_cast<Account*>(c.object(Account::kType, key));
  }
  static Entry& entry(Context& c, std::int64_t key) { return *static_cast<Entry*>(c.object(Entry::kType, key)); }

  // A new context has nothing loaded or pending, so this is the balance in the file and not one
  // that a test still holds in memory.
  double storedBalance() {
    auto fresh = store->newContext();
    return account(*fresh, cashKey).balance();
  }
};

TEST_F(ConcurrentWritersTest, BalanceChangesOfInterleavedSavesAddUp) {
  Context& mine = other->mainContext();
  Account& a = account(ctx, cashKey);
  Account& b = account(mine, cashKey);
  ASSERT_EQ(a.balance(), 100);
  ASSERT_EQ(b.balance(), 100);

  a.setBalance(a.balance() - 10);  // both read 100 before either saved
  b.setBalance(b.balance() - 5);
  ctx.save();
  // What gets written is the change of -5, not the 95 that this context holds: 100 - 10 - 5 = 85.
  // Storing 95 would lose the other writer's 10.
  mine.save();

  EXPECT_EQ(storedBalance(), 85);
  EXPECT_EQ(b.balance(), 85) << "the saving context reads back what is stored";
  ctx.mergeSavedChanges();
  EXPECT_EQ(a.balance(), 85);
}

TEST_F(ConcurrentWritersTest, UnsavedBalanceChangeIsRebasedOnWhatOthersSaved) {
  Context& mine = other->mainContext();
  Account& a = account(ctx, cashKey);
  a.setBalance(a.balance() + 50);  // pending: 150
  Account& b = account(mine, cashKey);
  b.setBalance(b.balance() - 30);
  mine.save();  // stored: 70

  ctx.mergeSavedChanges();
  // The pending change is the 150 set here less the 100 it was read from, so the merge gives 70 +
  // 50 = 120.
  EXPECT_EQ(a.balance(), 120) << "the pending +50 stays on top of the newer stored 70";
  ctx.save();
  EXPECT_EQ(storedBalance(), 120);
}

// The user types a new balance while another device books an expense on the account.
TEST_F(ConcurrentWritersTest, DirectBalanceEditComposesWithAnExpenseBookedElsewhere) {
  Account& cash = account(ctx, cashKey);
  AccountDraft draft = accountDraft(ctx, cash);
  ASSERT_EQ(draft.balance, 100);

  Context& theirs = other->mainContext();
  test::RecordMaker make(theirs);
  Entry* coffee = make.addEntry(10, test::day(2026, 3, 2),
                                {.category = make.addCategory("Food"), .account = &account(theirs, cashKey)});
  // Adding an entry does not move the balance by itself, as the untouched 100 after SetUp shows.
  // This call takes the 10 off.
  applyBookedEffect(*coffee);
  theirs.save();
  ASSERT_EQ(storedBalance(), 90);

  draft.balance = 150;  // +50 over what the editor showed
  // The draft was opened at 100, so the edit counts as +50 and lands on the stored 90, giving 140.
  // Storing the typed 150 would drop the coffee from the balance.
  ASSERT_TRUE(saveAccount(ctx, prefs, Record::handle(&cash), draft));
  EXPECT_EQ(storedBalance(), 140);
  EXPECT_EQ(cash.balance(), 140);
}

TEST_F(ConcurrentWritersTest, SaveWritesOnlyTheFieldsItChanged) {
  Context& mine = other->mainContext();
  account(ctx, cashKey).setName("Wallet");
  account(mine, cashKey).setIcon("👛");
  account(mine, cashKey).setName("Cash");  // the value it read: not a change
  ctx.save();
  mine.save();

  auto fresh = store->newContext();
  // If a save wrote whole rows, the second one would put "Cash" back over "Wallet".
  EXPECT_EQ(account(*fresh, cashKey).name(), "Wallet");
  EXPECT_EQ(account(*fresh, cashKey).icon(), "👛");
}

TEST_F(ConcurrentWritersTest, FetchSeesWhatAnotherProcessSaved) {
  ASSERT_EQ(fetchAllAccounts(ctx).at(0)->name(), "Cash");
  Context& mine = other->mainContext();
  account(mine, cashKey).setName("Wallet");
  test::RecordMaker(mine).addAccount("Bank");
  entry(mine, entryKey).setAmount(12);
  mine.save();

  // There is no call to mergeSavedChanges here. The fetch itself takes in the other save, so the
  // account loaded earlier reads "Wallet" afterwards.
  auto accounts = fetchAllAccounts(ctx);
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(account(ctx, cashKey).name(), "Wallet");
  EXPECT_EQ(entry(ctx, entryKey).amount(), 12);

  mine.remove(&entry(mine, entryKey));
  mine.save();
  EXPECT_TRUE(ctx.fetch<Entry>().empty());
  EXPECT_EQ(ctx.object(Entry::kType, entryKey), nullptr);
}

// A transaction's save moves balances by what it read of the transaction; once another writer
// changed or deleted it, that would count the change twice.
TEST_F(ConcurrentWritersTest, ChangingATransactionAnotherWriterChangedIsRefused) {
  // theirs runs and is saved first, through the second container; ours then works on records that
  // were read before that save. The lambdas capture nothing, which lets them convert to plain
  // function pointers.
  struct Case {
    const char* name;
    void (*theirs)(Context&, Entry&);
    void (*ours)(Context&, Entry&);
  };
  const Case cases[] = {
      {"edit after edit", [](Context&, Entry& e) { e.setAmount(20); }, [](Context&, Entry& e) { e.setAmount(30); }},
      {"delete after edit", [](Context&, Entry& e) { e.setAmount(20); }, [](Context& c, Entry& e) { c.remove(&e); }},
      {"edit after delete", [](Context& c, Entry& e) { c.remove(&e); }, [](Context&, Entry& e) { e.setNote("x"); }},
      {"delete after delete", [](Context& c, Entry& e) { c.remove(&e); }, [](Context& c, Entry& e) { c.remove(&e); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ours = store->newContext();
    // Both records must be loaded before the other writer saves. Loaded later, they would already
    // show the new state and there would be no conflict to refuse.
    Entry& mineEntry = entry(*ours, entryKey);
    Account& mineCash = account(*ours, cashKey);
    Context& theirs = other->mainContext();
    c.theirs(theirs, entry(theirs, entryKey));
    theirs.save();

    c.ours(*ours, mineEntry);
    // The balance change shares the save with the refused transaction, so a stored 101 would show
    // that a part of the save had got through.
    mineCash.setBalance(mineCash.balance() + 1);
    EXPECT_THROW(ours->save(), StoreConflict);
    // A conflict drops the pending changes, whereas a save that fails in the database keeps them
    // for another try.
    EXPECT_FALSE(ours->hasChanges());
    EXPECT_EQ(storedBalance(), 100) << "nothing of the refused save is written";
    EXPECT_EQ(mineCash.balance(), 100) << "the context reads what is stored again";

    // Back to the starting row for the next case.
    auto reset = store->newContext();
    // Two of the cases delete the row. Its replacement has a store key of its own, so entryKey has
    // to follow it.
    if (!reset->object(Entry::kType, entryKey)) {
      auto again =
          test::RecordMaker(*reset).addEntry(10, test::day(2026, 3, 1), {.account = &account(*reset, cashKey)});
      reset->save();
      entryKey = again->storeKey();
    } else {
      entry(*reset, entryKey).setAmount(10);
      reset->save();
    }
    // A reopened container gives the next case a main context with nothing loaded. The reference
    // theirs ends with the old container and is taken anew in the next round.
    other = openStore(dir / "store.sqlite");
  }
}

TEST_F(ConcurrentWritersTest, BookingOnAnAccountDeletedElsewhereIsRefused) {
  Account& cash = account(ctx, cashKey);
  Context& theirs = other->mainContext();
  theirs.remove(&account(theirs, cashKey));
  theirs.save();

  test::RecordMaker make(ctx);
  Entry* coffee = make.addEntry(5, test::day(2026, 3, 2), {.category = make.addCategory("Food"), .account = &cash});
  applyBookedEffect(*coffee);
  EXPECT_THROW(ctx.save(), StoreConflict);
  auto fresh = store->newContext();
  // The one entry is the lunch from SetUp, which outlives its account. Neither the coffee nor the
  // new category was written, since the save is refused as a whole.
  EXPECT_EQ(fresh->fetch<Entry>().size(), 1u);
  EXPECT_TRUE(fresh->fetch<Category>().empty());
}

TEST_F(ConcurrentWritersTest, OwnDeletesDoNotLookLikeSomeoneElses) {
  // Deleting the account, then saving a change to its (now unlinked) transaction.
  Entry& lunch = entry(ctx, entryKey);
  ctx.remove(&account(ctx, cashKey));
  lunch.setNote("kept");
  ASSERT_NO_THROW(ctx.save());
  // The first save also cleared the lunch's stored account link. Unless the context takes its own
  // writes as the state it last read, this second save would look like a conflict.
  lunch.setAmount(11);
  ASSERT_NO_THROW(ctx.save());
  auto fresh = store->newContext();
  EXPECT_EQ(entry(*fresh, entryKey).amount(), 11);
  EXPECT_EQ(entry(*fresh, entryKey).account(), nullptr);
}

}  // namespace
}  // namespace brellow
