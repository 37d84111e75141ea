/*
 * Tests the rows and day sections of the balance feed: paging, transfers, day totals, inactive
 * accounts and the fallbacks for absent records. Most tests add entries around a fixed clock,
 * choose an account through prefs and inspect what buildBalance or addFeedRows returns. The first
 * page comes from buildBalance, and its row limit is handed to addFeedRows, which answers with a
 * larger limit and the rows up to it. The last test calls buildSection directly on objects that
 * are in no store.
 */
#include "core/balance_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ledger.h"

namespace brellow {
namespace {

using test::at;

// Joins the days in feed order, so that tests can count and index rows without regard to where one
// day ends.
std::vector<EntryRow> allRows(const std::vector<EntrySection>& sections) {
  std::vector<EntryRow> rows;
  for (const auto& s : sections) rows.insert(rows.end(), s.rows.begin(), s.rows.end());
  return rows;
}

class BalanceFeed : public test::Ledger {
 protected:
  // "Now" is Sunday 15 March 2026, noon.
  BalanceFeed() : Ledger(at(2026, 3, 15, 12)) {
    usd = addCurrency("USD", 1, true);
    groceries = addCategory("Groceries", "expense", {.icon = "🥑"});
    salary = addCategory("Salary", "income", {.icon = "💰"});
    card = addAccount("Credit Card", usd, 0, {.icon = "💳"});
    cash = addAccount("Cash", usd, 0, {.icon = "💵", .order = 1});
  }
  // Null clears the choice, which matters in loops where an earlier round has selected an account.
  void select(const Account* a) { prefs.setSelectedAccountId(a ? std::optional(a->id().toString()) : std::nullopt); }

  Currency* usd;
  Category* groceries;
  Category* salary;
  Account* card;
  Account* cash;
};

TEST_F(BalanceFeed, PagesOfTwentyNewestFirst) {
  std::vector<Entry*> made;
  // Five hours apart, going back from midnight, with amounts 1 to 25. The list made is thus
  // already in the newest-first order that the feed must show.
  for (int i = 0; i < 25; ++i)
    made.push_back(addEntry(1 + i, today() - std::chrono::hours(5 * i), {.category = groceries}));

  BalanceState first = buildBalance(kFeedPageSize, ctx, prefs);
  EXPECT_EQ(first.rowLimit, 20);
  auto rows = allRows(first.sections);
  ASSERT_EQ(rows.size(), 20u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, made[i]->id()) << i;
  EXPECT_EQ(first.charts.size(), 5u) << "the charts read every transaction";
  // The change of the all period sums the 25 expenses, 25 * 26 / 2 = 325, although the page shows
  // 20 rows.
  EXPECT_DOUBLE_EQ(first.charts[4].stats.subtitle.value_or(0), -(25 * 26 / 2.0));

  // The second context sees the entries through the store, so they must be saved before it reads.
  ctx.save();
  auto background = store->newContext();
  FeedPage more = addFeedRows(*first.rowLimit, *background, prefs);
  EXPECT_EQ(more.rowLimit, 40);
  // The page holds the rows from the top and not just the added ones: 25 entries fit under the
  // limit of 40.
  EXPECT_EQ(allRows(more.sections).size(), 25u);

  BalanceState unlimited = buildBalance(std::nullopt, ctx, prefs);
  EXPECT_FALSE(unlimited.rowLimit.has_value());
  EXPECT_EQ(allRows(unlimited.sections).size(), 25u);
}

TEST_F(BalanceFeed, AnAccountPageCountsTheWholeStoresNewest) {
  // Newest first: the card owns 3 of the newest 20, 2 of the next 20, and 4 older ones.
  const std::vector<int> cardAt = {2, 9, 17, 25, 33, 45, 50, 51, 60};
  std::vector<Entry*> cardEntries;
  // Entry i lies i hours back, so i is also its place in the whole store, counted from the newest.
  for (int i = 0; i < 61; ++i) {
    const bool isCard = std::find(cardAt.begin(), cardAt.end(), i) != cardAt.end();
    Entry* e = addEntry(1, today() - std::chrono::hours(i), {.category = groceries, .account = isCard ? card : cash});
    if (isCard) cardEntries.push_back(e);
  }
  select(card);
  ctx.save();
  auto background = store->newContext();
  EXPECT_EQ(allRows(buildBalance(20, *background, prefs).sections).size(), 9u) << "the limit counts the account's rows";
  // Here the new limit of 40 counts entries of the whole store. Places 0 to 39 hold the card's
  // entries at 2, 9, 17, 25 and 33, so 5 rows come back, fewer than the 9 of the first build.
  FeedPage page = addFeedRows(20, *background, prefs);
  auto rows = allRows(page.sections);
  ASSERT_EQ(rows.size(), 5u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, cardEntries[i]->id());
  EXPECT_EQ(page.rowLimit, 40);
}

TEST_F(BalanceFeed, ATransferInEachFeed) {
  Entry* source = addTransfer(40, at(2026, 3, 15, 9), card, cash).first;
  // The two legs point to each other; the cases below expect one or the other, depending on the
  // selected account.
  Entry* destination = source->inverseEntry();
  ASSERT_NE(destination, nullptr);

  const struct {
    const char* name;
    const Account* selected;
    const Entry* shown;
    bool positive;
    const char* label;
    double dayTotal;
    const char* id;
  } cases[] = {
      {"all accounts", nullptr, source, false, "💵 Cash", 0, "Todaybalance"},
      {"source account", card, source, false, "💵 Cash", -40, "Todayaccount"},
      {"destination account", cash, destination, true, "💵 Cash", 40, "Todayaccount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.selected);
    BalanceState s = buildBalance(20, ctx, prefs);
    ASSERT_EQ(s.sections.size(), 1u);
    const EntrySection& day = s.sections[0];
    EXPECT_EQ(day.id, c.id);
    EXPECT_EQ(day.label, "Today");
    EXPECT_EQ(day.date, today());
    // A transfer has two legs but takes one row in every feed: the source leg for all accounts,
    // otherwise the selected account's own.
    ASSERT_EQ(day.rows.size(), 1u);
    const EntryRow& row = day.rows[0];
    EXPECT_EQ(row.id, c.shown->id());
    EXPECT_TRUE(row.isTransfer);
    EXPECT_EQ(row.icon, "💳") << "the source account's icon";
    EXPECT_EQ(row.label, c.label);
    EXPECT_EQ(row.isPositive, c.positive);
    // The total is not that of the visible row: over all accounts it is 0 although the row shows
    // the outgoing leg.
    EXPECT_EQ(day.amount, c.dayTotal);
    EXPECT_EQ(day.currencyCode, "USD");
  }
}

TEST_F(BalanceFeed, DayTotalsAndTheirSign) {
  addEntry(10, at(2026, 3, 14, 8), {.category = groceries, .account = card});
  addEntry(25, at(2026, 3, 14, 18), {.category = salary, .account = card});
  addEntry(5, at(2026, 3, 13, 8), {.category = groceries, .account = card});
  addEntry(7, at(2025, 12, 14, 8), {.category = groceries, .account = card});
  BalanceState s = buildBalance(20, ctx, prefs);
  ASSERT_EQ(s.sections.size(), 3u);
  EXPECT_EQ(s.sections[0].label, "Yesterday");
  // 25 - 10 = 15, with the salary positive and the groceries negative.
  EXPECT_EQ(s.sections[0].amount, 15);
  EXPECT_TRUE(s.sections[0].isPositive);
  EXPECT_EQ(s.sections[0].rows[0].label, "Salary") << "newest first within the day";
  EXPECT_TRUE(s.sections[0].rows[0].isPositive);
  EXPECT_EQ(s.sections[1].label, "Friday, Mar 13");
  EXPECT_EQ(s.sections[1].amount, -5);
  EXPECT_FALSE(s.sections[1].isPositive);
  // The year appears for a day outside the current year, unlike the 13 March label above. The
  // section id is the label plus the kind of list.
  EXPECT_EQ(s.sections[2].label, "Sunday, Dec 14, 2025");
  EXPECT_EQ(s.sections[2].id, "Sunday, Dec 14, 2025balance");
}

TEST_F(BalanceFeed, InactiveAccountsStayOutOfTheAllAccountsFeed) {
  Account* closed = addAccount("Old Wallet", usd, 0, {.icon = "👛", .isActive = false, .order = 2});
  Entry* ofClosed = addEntry(3, at(2026, 3, 15, 8), {.category = groceries, .account = closed});
  // An entry without an account belongs to no inactive one, so it stays in the feed.
  Entry* ofNone = addEntry(4, at(2026, 3, 15, 9), {.category = groceries});
  auto rows = allRows(buildBalance(20, ctx, prefs).sections);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, ofNone->id());
  // An inactive account cannot be selected: its id reads as all accounts.
  select(closed);
  rows = allRows(buildBalance(20, ctx, prefs).sections);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].id, ofClosed->id());
}

TEST_F(BalanceFeed, RowsFallBackWhenRecordsAreMissing) {
  Currency* eur = addCurrency("EUR", 0.9, false, true);
  Entry* bare = addEntry(3, at(2026, 3, 15, 8));
  Entry* noted = addEntry(4, at(2026, 3, 15, 9), {.category = groceries, .currency = eur, .note = "Apples"});
  // The recurrence has expired, but the row must still be marked as recurring.
  Entry* ofAccount = addEntry(5, at(2026, 3, 15, 10), {.account = cash, .recurring = "monthly-expired"});
  BalanceState s = buildBalance(20, ctx, prefs);
  ASSERT_EQ(s.sections.size(), 1u);
  // Newest first, so the rows stand in reverse order of creation: rows[2] is the bare entry of
  // 08:00.
  const auto& rows = s.sections[0].rows;
  ASSERT_EQ(rows.size(), 3u);

  EXPECT_EQ(rows[2].id, bare->id());
  EXPECT_EQ(rows[2].icon, "🪧");
  EXPECT_EQ(rows[2].label, "Undefined");
  EXPECT_EQ(rows[2].currencyCode, "USD");
  EXPECT_FALSE(rows[2].isShortSymbol || rows[2].isTransfer || rows[2].isRecurring || rows[2].isPositive);

  EXPECT_EQ(rows[1].id, noted->id());
  EXPECT_EQ(rows[1].icon, "🥑");
  // The note wins over the category for the label, while the icon still comes from the category.
  EXPECT_EQ(rows[1].label, "Apples");
  EXPECT_EQ(rows[1].number, 4) << "in its own currency";
  EXPECT_EQ(rows[1].currencyCode, "EUR");
  EXPECT_TRUE(rows[1].isShortSymbol);

  EXPECT_EQ(rows[0].id, ofAccount->id());
  // The account gives the label but not the icon: without a category the row keeps the default
  // sign.
  EXPECT_EQ(rows[0].icon, "🪧");
  EXPECT_EQ(rows[0].label, "💵 Cash");
  EXPECT_TRUE(rows[0].isRecurring);
  // The row keeps its 4 euros, but the day total is in dollars: 3 + 4 / 0.9 + 5 is about 12.44,
  // negative as all three count as expenses.
  EXPECT_DOUBLE_EQ(s.sections[0].amount.value_or(0), -(3 + 4 / 0.9 + 5));
}

TEST(FeedSections, TotalsByKindOfList) {
  auto income = Category::create();
  income->setType("income");
  // No type is set here, and the entry still counts as money out, as the 15 for the balance list
  // shows.
  auto expense = Category::create();
  auto a = Entry::create();
  a->setAmount(10);
  a->setCategory(expense.get());
  auto b = Entry::create();
  b->setAmount(25);
  b->setCategory(income.get());
  // Raw pointers: the owners a and b, and both categories, must outlive the sections built from
  // them.
  const std::vector<Entry*> day = {a.get(), b.get()};
  const Date d = startOfDay(a->date());
  const struct {
    const char* kind;
    std::optional<double> amount;
    bool positive;
  } cases[] = {
      {"balance", 15, true}, {"account", 15, true}, {"expense", 35, false},
      {"income", 35, true},  {"search", {}, false}, {"anything", {}, false},
  };
  // Balance and account lists net the entries, 25 - 10 = 15. Expense and income lists add the
  // plain amounts, 10 + 25 = 35, and the kind decides the sign. Other kinds have no total.
  for (const auto& c : cases) {
    EntrySection s = buildSection(d, day, nullptr, c.kind, nullptr);
    EXPECT_EQ(s.amount, c.amount) << c.kind;
    EXPECT_EQ(s.isPositive, c.positive) << c.kind;
    // A currency code comes with a total and is absent without one, even though null is passed for
    // both pointers.
    EXPECT_EQ(s.currencyCode.has_value(), c.amount.has_value()) << c.kind;
    EXPECT_EQ(s.rows.size(), 2u);
  }
}

}  // namespace
}  // namespace brellow
