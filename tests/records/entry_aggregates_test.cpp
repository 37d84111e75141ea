/*
 * Checks that the ways of reading transactions agree: fetching records, scanning plain values, and
 * selecting or grouping rows in SQL. The fixture saves a small ledger whose amounts serve as names
 * for the entries, so expected results can be written as lists of amounts. Tests read it through a
 * new context, where the store can answer, and through a context with unsaved changes, whose own
 * records have to count. SelectRows is the exception, as it reads stored rows and leaves pending
 * changes out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

// SetUp stores ten rows: six plain entries and two transfers of two legs each. Both legs carry the
// transfer's amount, which is why 7 and 8 come up twice in expected results. The second transfer
// has no destination account, so one of its legs belongs to no account at all.
class EntryAggregates : public test::Ledger {
 protected:
  void SetUp() override {
    usd = addCurrency("USD", 1, true);
    active = addAccount("Cash", usd, 0);
    inactive = addAccount("Old", usd, 0, {.isActive = false});
    food = addCategory("Food", "expense", {.color = "red"});
    salary = addCategory("Salary", "income", {.color = "green"});
    odd = addCategory("Odd", "gift", {.color = "blue"});
    addEntry(1, test::day(2025, 1, 1), {.category = food, .account = active, .currency = usd});
    addEntry(2, test::day(2025, 1, 2), {.category = food, .account = inactive});
    addEntry(3, test::day(2025, 1, 3), {.category = salary, .currency = usd});
    addEntry(4, test::day(2025, 1, 4), {.category = salary, .account = inactive});
    addEntry(5, test::day(2025, 1, 5), {.account = active});
    addEntry(6, test::day(2025, 1, 6), {.category = odd, .account = active});
    addTransfer(7, test::day(2025, 1, 7), active, inactive);
    addTransfer(8, test::day(2025, 1, 8), inactive, nullptr);
    ctx.save();
  }
  Currency* usd = nullptr;
  Account* active = nullptr;
  Account* inactive = nullptr;
  Category* food = nullptr;
  Category* salary = nullptr;
  Category* odd = nullptr;
};

// A multiset leaves the order out but still counts repeats, so finding one leg of a transfer is
// not the same as finding both.
std::multiset<double> amounts(const std::vector<Entry*>& entries) {
  std::multiset<double> out;
  for (const Entry* e : entries) out.insert(e->amount());
  return out;
}

TEST_F(EntryAggregates, PredicatesAgreeInTheStoreAndInMemory) {
  // Without category: what they keep as their own type decides, whatever word it is.
  addEntry(11, test::day(2025, 1, 11), {.account = active, .type = "income"});
  addEntry(12, test::day(2025, 1, 12), {.account = active, .type = "expense"});
  addEntry(13, test::day(2025, 1, 13), {.type = "gift"});
  // A category's type wins over the entry's own.
  addEntry(14, test::day(2025, 1, 14), {.category = food, .type = "income"});
  ctx.save();
  // Entry 5 has neither a category nor a type given and counts as an expense, and so does 13,
  // whose own type is "gift". Entry 6 has a category of type "gift" and is neither an expense nor
  // income. Of the transfer legs, one of 7 is on the active account and one of 8 has no account,
  // so the first case finds each amount once.
  const struct {
    const char* name;
    Predicate<Entry> predicate;
    std::multiset<double> expected;
  } cases[] = {
      {"no account or an active one", EntryWhere::accountIsNoneOrActive(), {1, 3, 5, 6, 7, 8, 11, 12, 13, 14}},
      {"income categories", EntryWhere::categoryTypeIs(CategoryType::income), {3, 4}},
      {"expense-like", EntryWhere::isExpenseLike(), {1, 2, 5, 12, 13, 14}},
      {"income", EntryWhere::isIncome(), {3, 4, 11}},
      {"transfer legs", EntryWhere::isTransferLeg(), {7, 7, 8, 8}},
  };
  for (const auto& c : cases) {
    auto fresh = store->newContext();
    EXPECT_EQ(amounts(fresh->fetch(FetchDescriptor<Entry>{c.predicate, {}, {}})), c.expected) << c.name;
    auto all = fresh->fetch<Entry>();
    // The fetch above uses the predicate's SQL text, while matches() runs its C++ function. They
    // are separate pieces of code for one condition, so a change to one needs the same change in
    // the other.
    std::erase_if(all, [&](const Entry* e) { return !c.predicate.matches(*e); });
    EXPECT_EQ(amounts(all), c.expected) << c.name << " in memory";
  }
  // The scans carry the entry's own type, from the store as from the context.
  for (bool unsaved : {false, true}) {
    auto fresh = store->newContext();
    // A pending balance on an account is enough to give the context unsaved changes, although no
    // entry is touched. The second round then has to report the same types as the first.
    if (unsaved) fresh->fetch<Account>().front()->setBalance(-1);
    std::map<double, CategoryType> types;
    scanEntryValuesByDate(*fresh, EntryWhere::isIncome(), [&](const EntryValues& v) { types[v.amount] = v.type; });
    // Entries 3 and 4 match through their salary category, yet the scan reports their own type,
    // which is other. Entry 11 has no category and carries income itself.
    EXPECT_EQ(types, (std::map<double, CategoryType>{
                         {3, CategoryType::other}, {4, CategoryType::other}, {11, CategoryType::income}}))
        << (unsaved ? "with unsaved changes" : "from the store");
  }
}

TEST_F(EntryAggregates, SelectRowsReadsColumnsAndGroupsInTheStore) {
  auto fresh = store->newContext();
  std::map<std::int64_t, std::int64_t> countByAmountOver;
  // In SQLite the comparison yields 0 or 1, so it can be both the column and the group. The active
  // account has the amounts 1, 5, 6 and 7: one falls in group 0 and three in group 1.
  fresh->selectRows<Entry>("amount > 4, count(*)", EntryWhere::accountIs(active), "amount > 4",
                           [&](const SqlStatement& row) { countByAmountOver[row.getInt(0)] = row.getInt(1); });
  EXPECT_EQ(countByAmountOver, (std::map<std::int64_t, std::int64_t>{{0, 1}, {1, 3}}));

  // Unsaved changes are not seen: that is the caller's business.
  addEntry(9, test::day(2025, 1, 9), {.account = active});
  std::int64_t count = 0;
  ctx.selectRows<Entry>("count(*)", std::optional<Predicate<Entry>>(), "",
                        [&](const SqlStatement& row) { count = row.getInt(0); });
  // The saved rows are the six entries and four transfer legs. Counting the pending one would give
  // 11.
  EXPECT_EQ(count, 10);

  EXPECT_THROW(ctx.selectRows<Entry>("nosuchcolumn", std::nullopt, "", [](const SqlStatement&) {}), StoreError);
  // A handler that throws leaves the statement ready for the next read.
  auto stop = [](const SqlStatement&) { throw std::runtime_error("stop"); };
  EXPECT_THROW(ctx.selectRows<Entry>("count(*)", std::nullopt, "", stop), std::runtime_error);
  count = 0;
  ctx.selectRows<Entry>("count(*)", std::nullopt, "", [&](const SqlStatement& row) { count = row.getInt(0); });
  EXPECT_EQ(count, 10);
}

TEST_F(EntryAggregates, ScanningValuesSeesWhatAFetchSees) {
  // The values are sorted here because no order is expected of this scan. They hold store keys
  // instead of pointers to records, with 0 for a link that is not set.
  auto collect = [](Context& c) {
    std::vector<EntryValues> out;
    scanEntryValues(c, EntryWhere::categoryTypeIs(CategoryType::income),
                    [&](const EntryValues& v) { out.push_back(v); });
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.amount < b.amount; });
    return out;
  };
  auto fresh = store->newContext();
  auto values = collect(*fresh);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].amount, 3);
  EXPECT_EQ(values[0].date, test::day(2025, 1, 3));
  EXPECT_EQ(values[0].currency, usd->storeKey());
  EXPECT_EQ(values[0].category, salary->storeKey());
  EXPECT_EQ(values[1].currency, 0) << "no currency";
  EXPECT_NE(values[0].key, values[1].key);

  // With unsaved changes the context's own view counts.
  addEntry(10, test::day(2025, 1, 10), {.category = salary});
  // One income entry is added and another removed, so the count stays at 2 and the amounts have to
  // show that both changes were seen.
  for (Entry* e : ctx.fetch<Entry>())
    if (e->amount() == 4) ctx.remove(e);
  values = collect(ctx);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].amount, 3);
  EXPECT_EQ(values[1].amount, 10);
}

TEST_F(EntryAggregates, ScanningByDateGoesOldestFirstThenByKey) {
  addEntry(11, test::day(2025, 1, 4), {.account = active});  // shares its date with another
  addEntry(12, test::day(2024, 12, 31), {.account = active});
  ctx.save();
  // Every amount is different: it tells the transactions apart.
  auto order = [](Context& c) {
    std::vector<std::pair<Date, double>> out;
    scanEntryValuesByDate(c, std::nullopt, [&](const EntryValues& v) { out.emplace_back(v.date, v.amount); });
    return out;
  };
  // Works out the expected order from fetched records. Tuples compare by date and then by store
  // key; the amount comes last and is carried along to tell the entries apart.
  auto byDateAndKey = [](Context& c) {
    std::vector<std::tuple<Date, std::int64_t, double>> entries;
    for (const Entry* e : c.fetch<Entry>()) entries.emplace_back(e->date(), e->storeKey(), e->amount());
    std::sort(entries.begin(), entries.end());
    std::vector<std::pair<Date, double>> out;
    for (const auto& [date, key, amount] : entries) out.emplace_back(date, amount);
    return out;
  };
  auto fresh = store->newContext();
  const auto stored = order(*fresh);
  EXPECT_EQ(stored, byDateAndKey(*fresh));
  EXPECT_EQ(stored.front().first, test::day(2024, 12, 31));

  // Unsaved changes: the same order over the context's own view.
  addEntry(13, test::day(2025, 1, 4));
  // The new entry makes three on 4 January. Its store key exists before it is saved, so its place
  // among them is already settled.
  const auto unsaved = order(ctx);
  ASSERT_EQ(unsaved.size(), stored.size() + 1);
  EXPECT_EQ(unsaved, byDateAndKey(ctx));
}

TEST_F(EntryAggregates, CountsByAccountInTheStoreAndWithUnsavedChanges) {
  auto fresh = store->newContext();
  auto counts = entryCountsByAccount(*fresh);
  // Active has 1, 5, 6 and a leg of 7; inactive has 2, 4, a leg of 7 and a leg of 8. Entry 3 and
  // the other leg of 8 have no account and form no group of their own.
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[active->storeKey()], 4u);
  EXPECT_EQ(counts[inactive->storeKey()], 4u);

  for (Entry* e : ctx.fetch<Entry>())
    if (e->account() == inactive) e->setAccount(active);
  counts = entryCountsByAccount(ctx);
  EXPECT_EQ(counts[active->storeKey()], 8u);
  // An account without entries is absent from the map rather than listed with 0. contains() is
  // needed here, since operator[] would add the key.
  EXPECT_FALSE(counts.contains(inactive->storeKey()));
}

}  // namespace
}  // namespace brellow
