/*
 * Checks how a repeating entry's next date is computed, where each reporting period begins, and
 * how the catch-up pass turns overdue repeats into plain copies. The fixture pins the clock to one
 * Sunday, writes records through ctx, runs the pass on the store, then reads the result through a
 * separate context, so what is checked is what was really stored. Tables that try many dates build
 * a fresh store per row, because leftovers from one row would change the next row's counts.
 */
#include "core/recurrence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/sqlite.h"
#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

using test::at;

// The word is matched exactly, so "Weekly" is unknown and steps a year, as a missing word does.
// "-expired" is cut out wherever it occurs: "week-expiredly-expired" becomes "weekly", and 1 March
// steps to 8 March. A day the target month lacks is clamped to that month's last day.
TEST(NextOccurrence, StepsByTheWordAndKeepsTheTimeOfDay) {
  const struct {
    const char* name;
    Date from;
    std::optional<std::string> word;
    Date expected;
  } cases[] = {
      {"weekly", at(2026, 3, 10, 9, 30), "weekly", at(2026, 3, 17, 9, 30)},
      {"biweekly", at(2026, 3, 10, 9, 30), "biweekly", at(2026, 3, 24, 9, 30)},
      {"monthly clamps to February", at(2026, 1, 31, 10), "monthly", at(2026, 2, 28, 10)},
      {"monthly in a leap year", at(2024, 1, 31, 10), "monthly", at(2024, 2, 29, 10)},
      {"quarterly", at(2025, 11, 30), "quarterly", at(2026, 2, 28)},
      {"yearly from a leap day", at(2024, 2, 29), "yearly", at(2025, 2, 28)},
      {"no word is a year", at(2026, 3, 10), std::nullopt, at(2027, 3, 10)},
      {"unknown word is a year", at(2026, 3, 10), "Weekly", at(2027, 3, 10)},
      {"expiry suffix ignored", at(2026, 1, 31), "monthly-expired", at(2026, 2, 28)},
      {"suffix anywhere, every time", at(2026, 3, 1), "week-expiredly-expired", at(2026, 3, 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(nextOccurrence(c.from, c.word), c.expected) << c.name;
}

class Recurrence : public test::Ledger {
 protected:
  // "Now" is Sunday 15 March 2026, noon.
  Recurrence() : Ledger(at(2026, 3, 15, 12)) {}

  // Materialises, then reads the store back on a context of its own.
  std::vector<Entry*> materializeAndRead() {
    // The pass is handed the store, not ctx, so records still pending in ctx have to be saved
    // first.
    ctx.save();
    materializeRecurringEntries(*store);
    // Replacing reader destroys the context of an earlier call, so don't keep using entries
    // fetched through it.
    reader = store->newContext();
    return reader->fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, {}});
  }
  // Looks the record up by id, since the test's own pointer belongs to ctx and would not show what
  // the pass stored. Needs materializeAndRead to have run, as reader is null before that.
  Entry* readBack(const Entry* e) { return fetchEntry(*reader, e->id()); }
  Account* readBack(const Account* a) {
    auto found = reader->fetch(FetchDescriptor<Account>{AccountWhere::idIs(a->id()), {}, {}});
    return found.empty() ? nullptr : found.front();
  }

  // Kept as a member so that the context outlives materializeAndRead and its returned pointers
  // stay usable in the test.
  std::unique_ptr<Context> reader;
};

// The windows are 7, 30, 90 and 365 days long and count today: 9 to 15 March is 7 days, and 14
// February to 15 March is 30.
TEST_F(Recurrence, PeriodStartsEndToday) {
  const Date t = today();
  EXPECT_EQ(periodStart(Period::weekly, ctx), at(2026, 3, 9));
  EXPECT_EQ(periodStart(Period::monthly, ctx), at(2026, 2, 14));
  EXPECT_EQ(periodStart(Period::quarterly, ctx), at(2025, 12, 16));
  EXPECT_EQ(periodStart(Period::yearly, ctx), at(2025, 3, 16));
  EXPECT_EQ(periodStart(Period::all, ctx), t) << "no transactions";
  addEntry(5, at(2024, 6, 2, 17));
  addEntry(5, at(2025, 1, 1, 8));
  EXPECT_EQ(periodStart(Period::all, ctx), at(2024, 6, 2)) << "the day of the oldest";
}

// The walk leaves a copy at each date it steps from and stops once another step would pass today.
// From 23 February it copies 23 February and 2 March, then rests on 9 March, because 16 March is
// still ahead. Only the first copy keeps the time of day; every stepped date is at midnight.
TEST_F(Recurrence, WeeklyWalkLeavesCopiesBehind) {
  const struct {
    const char* name;
    Date date;
    std::vector<Date> copies;
    Date movedTo;
  } cases[] = {
      {"dated today", at(2026, 3, 15, 8), {}, at(2026, 3, 15, 8)},
      {"dated later today", at(2026, 3, 15, 23), {}, at(2026, 3, 15, 23)},
      {"7 days ago", at(2026, 3, 8, 10), {at(2026, 3, 8, 10)}, at(2026, 3, 15)},
      {"20 days ago", at(2026, 2, 23, 10), {at(2026, 2, 23, 10), at(2026, 3, 2)}, at(2026, 3, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoreSetup one;  // a store of its own for each case
    auto e = Entry::create();
    e->setAmount(12);
    e->setDate(c.date);
    e->setNote("Gym");
    e->setRecurring("weekly");
    one.ctx.insert(e);
    one.ctx.save();

    materializeRecurringEntries(*one.store);

    auto fresh = one.store->newContext();
    auto all = fresh->fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, {}});
    // A fatal check, because the loop below indexes all by the expected number of copies.
    ASSERT_EQ(all.size(), c.copies.size() + 1);
    for (std::size_t i = 0; i < c.copies.size(); ++i) {
      EXPECT_EQ(all[i]->date(), c.copies[i]);
      // A copy carries no word, so a later pass has nothing to repeat from it.
      EXPECT_FALSE(all[i]->recurring().has_value());
      EXPECT_EQ(all[i]->note(), "Gym");
      EXPECT_EQ(all[i]->amount(), 12);
      EXPECT_NE(all[i]->id(), e->id());
    }
    // The original has moved past all its copies, so the ascending sort puts it last.
    EXPECT_EQ(all.back()->id(), e->id());
    EXPECT_EQ(all.back()->date(), c.movedTo);
    EXPECT_EQ(all.back()->recurring(), "weekly");
  }
}

// The pass reads only the repeating transactions that may be due: none may be missed at the edge
// of its word's span, and none just short of it gets a copy.
TEST_F(Recurrence, EveryWordFallsDueExactlyAtItsNextOccurrence) {
  // Rows come in pairs around the edge. Weekly from 8 March at 23:00 is due, since the step lands
  // on 15 March whatever the hour, while 9 March leads to 16 March and is not. "Weekly" again has
  // the span of a year.
  const struct {
    const char* word;
    Date date;
    bool due;
  } cases[] = {
      {"weekly", at(2026, 3, 8, 23), true},       {"weekly", at(2026, 3, 9), false},
      {"biweekly", at(2026, 3, 1, 23), true},     {"biweekly", at(2026, 3, 2), false},
      {"monthly", at(2026, 2, 15, 23), true},     {"monthly", at(2026, 2, 16), false},
      {"quarterly", at(2025, 12, 15, 23), true},  {"quarterly", at(2025, 12, 16), false},
      {"yearly", at(2025, 3, 15, 23), true},      {"yearly", at(2025, 3, 16), false},
      {"monthly-expired", at(2026, 2, 15), true}, {"monthly-expired", at(2026, 2, 16), false},
      {"Weekly", at(2025, 3, 15), true},          {"Weekly", at(2025, 3, 16), false},
      {"weekly", at(2026, 3, 15, 8), false},      {"yearly", at(2026, 3, 16, 8), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.due ? " due" : " not due"));
    test::StoreSetup one;  // a store of its own for each case
    auto e = Entry::create();
    e->setAmount(12);
    e->setDate(c.date);
    e->setRecurring(c.word);
    one.ctx.insert(e);
    one.ctx.save();
    materializeRecurringEntries(*one.store);
    auto fresh = one.store->newContext();
    // No due row is more than one step behind, so it yields exactly one copy beside the original.
    EXPECT_EQ(fresh->fetchCount<Entry>(), c.due ? 2u : 1u);
    EXPECT_EQ(fetchEntry(*fresh, e->id())->date() != c.date, c.due);
  }
}

// The step from 31 January is clamped to 28 February. A further month would land after 15 March,
// so there is just one copy.
TEST_F(Recurrence, MonthlyFromTheEndOfJanuary) {
  Entry* e = addEntry(30, at(2026, 1, 31, 10), {.recurring = "monthly"});
  auto all = materializeAndRead();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->date(), at(2026, 1, 31, 10));
  EXPECT_EQ(readBack(e)->date(), at(2026, 2, 28));
}

// The suffix is ignored for stepping but stays in the stored word, so the entry remains marked as
// expired after it moves.
TEST_F(Recurrence, ExpiredWordWalksLikeItsWord) {
  Entry* e = addEntry(12, at(2026, 3, 8, 10), {.recurring = "weekly-expired"});
  auto all = materializeAndRead();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->date(), at(2026, 3, 8, 10));
  EXPECT_EQ(readBack(e)->date(), at(2026, 3, 15));
  EXPECT_EQ(readBack(e)->recurring(), "weekly-expired");
}

// Balances start at 100 and adding the originals does not change them, so any difference comes
// from the copies alone.
TEST_F(Recurrence, EachCopyMovesTheAccountBalance) {
  Currency* usd = addCurrency("USD", 1, true);
  Currency* eur = addCurrency("EUR", 0.9);
  Category* rent = addCategory("Rent", "expense");
  Category* salary = addCategory("Salary", "income");
  Account* euroCard = addAccount("Euro Card", eur, 100, {.icon = "💶"});
  Account* wallet = addAccount("Wallet", usd, 100, {.icon = "👛"});
  Account* savings = addAccount("Savings", usd, 100, {.icon = "🏦"});
  // Two copies each (20 days back, weekly).
  addEntry(10, at(2026, 2, 23, 10), {.category = rent, .account = euroCard, .currency = usd, .recurring = "weekly"});
  addEntry(50, at(2026, 2, 23, 10), {.category = salary, .account = wallet, .currency = usd, .recurring = "weekly"});
  // Uncategorised with no type of its own (stored so by an older version), and a transfer leg:
  // copies without balance changes or links.
  addEntry(7, at(2026, 2, 23, 10), {.account = savings, .currency = usd, .recurring = "weekly"});
  Entry* source = addTransfer(3, at(2026, 3, 8, 10), savings, wallet).first;
  source->setRecurring("weekly");
  // An income whose category was deleted is still an income.
  Account* job = addAccount("Side Job", usd, 100);
  addEntry(20, at(2026, 2, 23, 10), {.account = job, .currency = usd, .recurring = "weekly", .type = "income"});

  auto all = materializeAndRead();
  // Each copy of 10 dollars is converted to the account's currency at 0.9, which takes 9 euros;
  // two copies leave 82.
  EXPECT_DOUBLE_EQ(readBack(euroCard)->balance(), 100 - 2 * (10 / 1.0 * 0.9));
  EXPECT_DOUBLE_EQ(readBack(wallet)->balance(), 100 + 2 * 50);
  EXPECT_DOUBLE_EQ(readBack(savings)->balance(), 100);
  EXPECT_DOUBLE_EQ(readBack(job)->balance(), 100 + 2 * 20);
  // The three are the Side Job entry and its two copies, which keep its type.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Entry* e) { return e->type() == "income"; }), 3);
  // Six originals, counting both transfer legs, then two copies for each of the four weekly
  // entries from February and one for the leg dated 8 March.
  EXPECT_EQ(all.size(), 6u + 2 + 2 + 2 + 2 + 1);
  std::size_t linked = 0;
  for (const Entry* e : all) linked += e->isTransferLeg();
  EXPECT_EQ(linked, 2u) << "only the two legs themselves";
}

// Two devices that materialise the same occurrence make the same record, and a copy that is
// already here (taken in from the other device) is not made or counted again.
TEST_F(Recurrence, ACopyIsTheSameRecordWhereverItIsMadeAndIsMadeOnce) {
  Category* rent = addCategory("Rent", "expense");
  Account* wallet = addAccount("Wallet", nullptr, 100, {.icon = "👛"});
  Entry* e = addEntry(10, at(2026, 3, 1, 9), {.category = rent, .account = wallet, .recurring = "weekly"});
  test::StoreSetup other;
  test::RecordMaker makeOther(other.ctx);
  Entry* same = makeOther.addEntry(10, at(2026, 3, 1, 9), {.recurring = "weekly"});
  // The second store's entry shares the id, amount, date and word but has no category or account.
  // Equal copies therefore show that those two play no part in a copy's key or id.
  same->setId(e->id());
  other.ctx.save();

  // Returns the key and id of every entry without a word, oldest first, read through a new context
  // so that each call sees the current store.
  auto copiesOf = [](Container& store) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    auto read = store.newContext();
    for (Entry* c : read->fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateAscending()}, {}}))
      if (!c->recurring()) out.emplace_back(c->storeKey(), c->id().toString());
    return out;
  };
  materializeAndRead();
  materializeRecurringEntries(*other.store);
  const auto copies = copiesOf(*store);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copiesOf(*other.store), copies);
  EXPECT_NE(copies[0].second, copies[1].second);
  // The copies of 1 and 8 March take 10 each from 100.
  EXPECT_DOUBLE_EQ(readBack(wallet)->balance(), 80);

  // The repeating transaction back a week, its copy of that week still here.
  Entry* stored = readBack(e);
  stored->setDate(at(2026, 3, 8));
  // The changed entry belongs to reader, so it is saved there; saving ctx would not store it, and
  // the next call replaces reader.
  reader->save();
  EXPECT_EQ(materializeAndRead().size(), 3u);
  EXPECT_EQ(copiesOf(*store), copies);
  EXPECT_EQ(readBack(e)->date(), at(2026, 3, 15));
  EXPECT_DOUBLE_EQ(readBack(wallet)->balance(), 80) << "that copy counted when it came";
}

// The entry on the closed account is neither moved nor copied, while the same entry without an
// account gets copies for 1 and 8 March.
TEST_F(Recurrence, InactiveAccountsAreLeftAlone) {
  Account* closed = addAccount("Old Wallet", nullptr, 0, {.icon = "👛", .isActive = false});
  Entry* ofClosed = addEntry(5, at(2026, 3, 1, 9), {.account = closed, .recurring = "weekly"});
  Entry* ofNone = addEntry(5, at(2026, 3, 1, 9), {.recurring = "weekly"});
  auto all = materializeAndRead();
  EXPECT_EQ(readBack(ofClosed)->date(), at(2026, 3, 1, 9));
  EXPECT_EQ(readBack(ofNone)->date(), at(2026, 3, 15));
  EXPECT_EQ(all.size(), 2u + 2);
}

TEST_F(Recurrence, RunningTwiceCreatesNothingMore) {
  addEntry(5, at(2025, 11, 3, 9), {.recurring = "weekly"});
  addEntry(5, at(2025, 1, 31, 9), {.recurring = "monthly"});
  addEntry(5, at(2020, 2, 29, 9), {.recurring = "yearly"});
  const auto first = materializeAndRead().size();
  // Without this, a pass that did nothing at all would also satisfy the equality below.
  EXPECT_GT(first, 3u);
  EXPECT_EQ(materializeAndRead().size(), first);
}

// With the table gone the pass must not throw: it logs one line and leaves the entry in ctx as it
// was.
TEST_F(Recurrence, AStoreFailureIsLoggedAndChangesNothing) {
  Account* wallet = addAccount("Wallet", nullptr, 100, {.icon = "👛"});
  Entry* e = addEntry(5, at(2026, 3, 1, 9), {.account = wallet, .recurring = "weekly"});
  ctx.save();
  {
    // The block closes this second connection before the pass opens the same file's data.
    SqlConnection raw((dir / "store.sqlite").string(), false);
    raw.exec("DROP TABLE Entry");
  }
  std::vector<std::string> lines;
  setLogSink([&](const std::string& line) { lines.push_back(line); });
  materializeRecurringEntries(*store);
  // The sink holds a reference to lines, so it is removed before the first fatal check can leave
  // the test early.
  setLogSink({});
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the message is left open.
  EXPECT_EQ(lines[0].rfind("Failed iterating recurring entries: ", 0), 0u) << lines[0];
  EXPECT_EQ(e->date(), at(2026, 3, 1, 9));
  EXPECT_FALSE(ctx.hasChanges());
}

}  // namespace
}  // namespace brellow
