/*
 * Tests the charts that buildBalance draws above the feed: five periods of 31 points, with a total
 * and a net change for each. The early tests add a few entries around a fixed clock and compare
 * whole lines of values with lists written by hand. The later ones compare two ways to the same
 * numbers: unsaved objects against stored values, and the built charts against plainCharts, a slow
 * and direct computation from the entries. The selected account lives in prefs and is read at
 * build time, so a test sets it before it builds.
 */
#include "core/balance_charts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/balance_feed.h"
#include "core/money.h"
#include "core/recurrence.h"
#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

using test::at;

// Keeps just the values, so that a whole line can be compared with one expected list; the index
// and color of the points are checked in the first test.
std::vector<double> values(const BalanceChart& chart) {
  std::vector<double> out;
  for (const auto& p : chart.points) out.push_back(p.value);
  return out;
}

// A list of `n` copies of `value`, then `rest`.
std::vector<double> run(std::size_t n, double value, std::vector<double> rest = {}) {
  // Calls nest to describe steps: run(24, 0, run(6, -50, {30})) is 24 zeros, six times -50 and a
  // final 30, 31 values in all.
  std::vector<double> out(n, value);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// The clock is fixed because the expected lists count days and six-hour steps back from it;
// another time of day or date would shift the entries against the points.
class BalanceCharts : public test::Ledger {
 protected:
  // "Now" is Sunday 15 March 2026, noon.
  BalanceCharts() : Ledger(at(2026, 3, 15, 12)) {
    usd = addCurrency("USD", 1, true);
    groceries = addCategory("Groceries", "expense");
    salary = addCategory("Salary", "income");
  }
  // Takes the period's enum value as its position, so the charts must stand in enum order; at()
  // throws when the chart is absent.
  const BalanceChart& chart(const BalanceState& s, Period p) { return s.charts.at(static_cast<std::size_t>(p)); }

  Currency* usd;
  Category* groceries;
  Category* salary;
};

TEST_F(BalanceCharts, NoTransactionsGiveFlatLinesAndTheAccountsTotal) {
  Currency* eur = addCurrency("EUR", 0.5);
  addAccount("Wallet", usd, 100, {.icon = "👛"});
  addAccount("Euro Card", eur, 50, {.icon = "💶", .order = 1});
  addAccount("Old Wallet", usd, 1000, {.icon = "👛", .isActive = false, .order = 2});
  BalanceState s = buildBalance(20, ctx, prefs);
  ASSERT_EQ(s.charts.size(), 5u);
  for (std::size_t i = 0; i < s.charts.size(); ++i) {
    const BalanceChart& c = s.charts[i];
    EXPECT_EQ(c.period, kPeriods[i]);
    ASSERT_EQ(c.points.size(), 31u);
    for (std::size_t k = 0; k < c.points.size(); ++k) {
      EXPECT_EQ(c.points[k].index, static_cast<std::int64_t>(k));
      EXPECT_EQ(c.points[k].value, 0);
      EXPECT_FALSE(c.points[k].color.has_value());
    }
    // 100 USD and 50 EUR at 0.5 euro per dollar give 100 + 50 / 0.5 = 200; the inactive account's
    // 1000 stays out.
    EXPECT_EQ(c.stats.amount, 200);
    EXPECT_EQ(c.stats.subtitle, 0.0);
    // The change is present and zero even without entries; for the all period it is there too, but
    // with opacity 0.
    EXPECT_EQ(c.stats.subtitleOpacity, c.period == Period::all ? 0.0 : 1.0);
    EXPECT_EQ(c.stats.currencyCode, "USD");
  }
  EXPECT_TRUE(s.sections.empty());
}

TEST_F(BalanceCharts, RunningNetFlowOverTheMonth) {
  addEntry(50, at(2026, 3, 13, 12), {.category = groceries});
  addEntry(80, at(2026, 3, 15, 9), {.category = salary});
  BalanceState s = buildBalance(20, ctx, prefs);
  // Points before the last stand at midnight, so the expense of 13 March at noon first shows on 14
  // March, the point before the last. The last point covers the whole of today and adds the
  // salary: -50 + 80 = 30.
  EXPECT_EQ(values(chart(s, Period::monthly)), run(29, 0, {-50, 30}));
  // Six-hour steps: the point 36 hours back falls exactly on the expense and holds it.
  EXPECT_EQ(values(chart(s, Period::weekly)), run(24, 0, run(6, -50, {30})));
  EXPECT_EQ(chart(s, Period::weekly).stats.subtitle, 30.0);
  EXPECT_EQ(chart(s, Period::all).stats.subtitle, 30.0);
}

TEST_F(BalanceCharts, TomorrowCountsInTheChangeButInNoPoint) {
  addEntry(20, at(2026, 3, 16, 9), {.category = groceries});
  addEntry(5, at(2026, 3, 15, 23, 59), {.category = groceries});
  BalanceState s = buildBalance(20, ctx, prefs);
  for (const auto& c : s.charts) {
    // The change has no upper date, so tomorrow's 20 counts beside today's 5 and gives -25.
    EXPECT_EQ(c.stats.subtitle, -25.0) << word(c.period);
    // The last point ends with today: the expense at 23:59 is in and tomorrow's is out, which
    // leaves -5.
    EXPECT_EQ(c.points.back().value, -5) << word(c.period);
  }
}

TEST_F(BalanceCharts, TransfersMoveOnlyTheAccountsLines) {
  Account* card = addAccount("Card", usd, 0, {.icon = "💳"});
  Account* cash = addAccount("Cash", usd, 0, {.icon = "💵", .order = 1});
  addTransfer(40, at(2026, 3, 10, 9), card, cash);
  BalanceState all = buildBalance(20, ctx, prefs);
  EXPECT_EQ(values(chart(all, Period::monthly)), run(31, 0));
  // The two legs, -40 and +40, cancel in the change.
  EXPECT_EQ(chart(all, Period::monthly).stats.subtitle, 0.0);

  prefs.setSelectedAccountId(card->id().toString());
  // A state holds the result for the selection at the time of the call, so a new selection needs a
  // new build.
  BalanceState ofCard = buildBalance(20, ctx, prefs);
  // 10 March 09:00 is after the point of 10 March 00:00 (k = 5).
  EXPECT_EQ(values(chart(ofCard, Period::monthly)), run(26, 0, run(5, -40)));
  EXPECT_EQ(chart(ofCard, Period::monthly).stats.subtitle, -40.0);
}

TEST_F(BalanceCharts, TheAllPeriodStretchesToTheOldestDay) {
  // The step is the age of the oldest day divided by 30, but at least 12 days. For 100 days that
  // is max(100, 360) / 30 = 12, and the points 96, 84 and so on down to 0 days back hold the
  // entry: 9 of 31. For 900 days it is 30, and 30 * 30 reaches the entry's own day, so every point
  // holds it.
  const struct {
    const char* name;
    int daysBack;
    std::vector<double> expected;
  } cases[] = {
      // Steps of 12 days: the points of 96 days back and later hold the entry.
      {"100 days", 100, run(22, 0, run(9, -10))},
      // Steps of 30 days: the first point lies on the oldest day itself.
      {"900 days", 900, run(31, -10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StoreSetup one;  // a store of its own for each case
    // The entry has no category and still counts as an expense, hence -10 in the expected lists.
    auto e = Entry::create();
    e->setAmount(10);
    e->setDate(addDays(today(), -c.daysBack));
    one.ctx.insert(e);
    BalanceState s = buildBalance(20, one.ctx, prefs);
    EXPECT_EQ(values(s.charts.at(4)), c.expected);
  }
}

TEST_F(BalanceCharts, TheCardInTheFeedCurrency) {
  Currency* eur = addCurrency("EUR", 0.5, false, true);
  Account* euroCard = addAccount("Euro Card", eur, 70, {.icon = "💶"});
  Account* plain = addAccount("Plain", nullptr, 30, {.icon = "🪙", .order = 1});
  const struct {
    const char* name;
    const Account* selected;
    double amount;
    const char* code;
    bool shortSymbol;
  } cases[] = {
      {"all accounts, converted", nullptr, 70 / 0.5 + 30, "USD", false},
      {"an account in its currency", euroCard, 70, "EUR", true},
      {"an account without currency", plain, 30, "USD", false},
  };
  for (const auto& c : cases) {
    // The caller picks the currency: euros for the account that has them, dollars for the rest.
    // Over all accounts the balances are converted, 70 / 0.5 + 30 = 170, while a single account
    // shows its own balance as it is.
    StatsState s = balanceStats(c.selected, {euroCard, plain}, c.selected && c.selected->currency() ? eur : usd);
    EXPECT_EQ(s.amount, c.amount) << c.name;
    EXPECT_EQ(s.currencyCode, c.code) << c.name;
    EXPECT_EQ(s.isShortSymbol, c.shortSymbol) << c.name;
  }
  // With no main currency either, US dollars by name.
  EXPECT_EQ(balanceStats(plain, {euroCard, plain}, nullptr).currencyCode, "USD");

  prefs.setSelectedAccountId(euroCard->id().toString());
  // An expense of 10 USD on a euro account: at 0.5 euro per dollar it becomes 5 EUR, so the last
  // point and the day's total both read -5.
  addEntry(10, at(2026, 3, 15, 9), {.category = groceries, .account = euroCard, .currency = usd});
  BalanceState s = buildBalance(20, ctx, prefs);
  EXPECT_EQ(s.charts[0].stats.currencyCode, "EUR");
  EXPECT_EQ(s.charts[0].points.back().value, -5) << "converted into the account's currency";
  EXPECT_EQ(s.sections.at(0).amount, -5);
}

// A context with unsaved changes judges its own objects; a fresh one sums the stored values.
// Both must draw the same feed.
TEST_F(BalanceCharts, StoredAndUnsavedTransactionsDrawTheSame) {
  Currency* eur = addCurrency("EUR", 0.8);
  Account* card = addAccount("Card", usd, 500, {.icon = "💳"});
  Account* euros = addAccount("Euros", eur, 80, {.icon = "💶", .order = 1});
  Account* old = addAccount("Old", usd, 9, {.icon = "👛", .isActive = false, .order = 2});
  addEntry(50, at(2026, 3, 13, 12), {.category = groceries, .account = card, .currency = usd});
  addEntry(80, at(2026, 3, 15, 9), {.category = salary, .account = euros, .currency = eur});
  addEntry(7, at(2026, 3, 1, 9), {.category = groceries, .account = old, .currency = usd});
  addEntry(3, at(2026, 2, 2, 9));  // no account, category or currency
  addTransfer(40, at(2026, 3, 10, 9), card, euros);
  addEntry(12, at(2025, 6, 1, 9), {.category = groceries, .account = euros, .currency = usd});

  auto summary = [](const BalanceState& s) {
    std::vector<double> out;
    for (const auto& c : s.charts) {
      out.push_back(c.stats.amount);
      out.push_back(c.stats.subtitle.value_or(-1e9));
      for (const auto& p : c.points) out.push_back(p.value);
    }
    for (const auto& section : s.sections) {
      out.push_back(section.amount.value_or(-1e9));
      for (const auto& row : section.rows) out.push_back(row.number);
    }
    return out;
  };
  // The casts give the list one element type; a bare nullptr beside Account pointers would not let
  // the compiler deduce it.
  for (const Account* selected :
       {static_cast<const Account*>(nullptr), static_cast<const Account*>(card), static_cast<const Account*>(euros)}) {
    SCOPED_TRACE(selected ? selected->name() : "all accounts");
    if (selected)
      prefs.setSelectedAccountId(selected->id().toString());
    else
      prefs.setSelectedAccountId("");
    // Without pending changes the first build would not take the path over unsaved objects, and
    // the comparison would show nothing.
    ASSERT_TRUE(ctx.hasChanges());
    const auto unsaved = summary(buildBalance(20, ctx, prefs));
    EXPECT_FALSE(unsaved.empty());
    ctx.save();
    // Opened after the save, so that it finds the same records in the store. The lists must then
    // match exactly, with no tolerance.
    auto fresh = store->newContext();
    EXPECT_EQ(summary(buildBalance(20, *fresh, prefs)), unsaved);
    // Touch a record so that the next round starts with unsaved changes again.
    card->setName(card->name() + " ");
  }
}

// The charts as the rules state them, over the transactions themselves: the change is the net
// total of the period's transactions, and each point the net total of those up to its date.
std::vector<BalanceChart> plainCharts(Context& ctx, const Account* selected, const Currency* currency) {
  // Newest first, an order that the filters below keep; that is why back() is the oldest entry
  // here and again in lines.
  auto all = ctx.fetch(FetchDescriptor<Entry>{std::nullopt, {EntrySort::dateDescending()}, {}});
  // Taken before the filter, so the period start depends on the whole store and not on the
  // selected account.
  const std::optional<Date> oldestInStore = all.empty() ? std::nullopt : std::optional<Date>(all.back()->date());
  // A selected account keeps its own entries alone. Over all accounts, entries of inactive
  // accounts drop out, but entries without an account stay.
  std::erase_if(all, [&](const Entry* e) {
    if (selected) return e->account() != selected;
    return e->account() && !e->account()->isActive();
  });
  const Date today = startOfToday();
  std::vector<BalanceChart> out;
  for (Period p : kPeriods) {
    std::vector<Entry*> period;
    // There is a lower bound and no upper one, so entries dated after today stay in the period and
    // in its change.
    for (Entry* e : all)
      if (e->date() >= periodStart(p, oldestInStore)) period.push_back(e);
    // Over all accounts the lines leave out transfer legs, while the change still sums the period
    // with them. For one account the legs stay, as they move its money.
    std::vector<Entry*> lines = period;
    if (!selected) std::erase_if(lines, [](const Entry* e) { return e->isTransferLeg(); });
    // With nothing to draw, a year back stands in for the oldest day, since back() on an empty
    // list is undefined.
    const Date oldest = lines.empty() ? addYears(today, -1) : lines.back()->date();
    // Days between two points of the all period, used by that period alone. An oldest entry 700
    // days back gives 700 / 30 = 23.33; one of 200 days is raised to 360 and gives 12.
    const double step = std::max(daysBetween(startOfDay(oldest), today), 360) / 30.0;
    BalanceChart chart{p, {}, {}};
    chart.stats.subtitle = netTotal(period, currency);
    for (int k = 30; k >= 0; --k) {
      Date point = today;
      if (p == Period::weekly) point = today - std::chrono::hours(6 * k);
      if (p == Period::monthly) point = addDays(today, -k);
      if (p == Period::quarterly) point = addDays(today, -3 * k);
      if (p == Period::yearly) point = addDays(today, -12 * k);
      // Rounded down to whole days: with a step of 23.33 the point k = 2 lies 46 days back, not
      // 46.67.
      if (p == Period::all) point = addDays(today, -static_cast<int>(std::floor(step * k)));
      // Other points stop at their own moment, but the last one runs to the final microsecond of
      // today, so entries later in the day count.
      const Date upTo = k == 0 ? addDays(today, 1) - std::chrono::microseconds(1) : point;
      std::vector<Entry*> counted;
      // The bound is inclusive: an entry dated exactly on a point belongs to it.
      for (Entry* e : lines)
        if (e->date() <= upTo) counted.push_back(e);
      // k counts back from today, so 30 - k numbers the points from 0, the oldest, to 30, today.
      chart.points.push_back({30 - k, netTotal(counted, currency), std::nullopt});
    }
    out.push_back(std::move(chart));
  }
  return out;
}

// The charts are summed in one pass over the stored values; they must say what the rules say.
TEST_F(BalanceCharts, OnePassAgreesWithThePlainComputation) {
  Currency* eur = addCurrency("EUR", 0.8);
  Account* card = addAccount("Card", usd, 500, {.icon = "💳"});
  Account* euros = addAccount("Euros", eur, 80, {.icon = "💶", .order = 1});
  Account* old = addAccount("Old", usd, 9, {.icon = "👛", .isActive = false, .order = 2});
  const Date t = today();  // Sunday 15 March 2026
  // The oldest entry sits on the euro account, so the all period has a step of 23.33 days there
  // and over all accounts, but 12 days for the card, whose oldest entry is 200 days back.
  addEntry(12.1, addDays(t, -700), {.category = groceries, .account = euros, .currency = usd});
  addEntry(900.3, addDays(t, -200) + std::chrono::hours(7), {.category = salary, .account = card, .currency = usd});
  // 36 days is 12 steps of the quarterly chart and 3 of the yearly one, so this entry too lies
  // exactly on points.
  addEntry(30.7, addDays(t, -36), {.category = groceries, .account = euros, .currency = eur});
  addEntry(3.3, addDays(t, -20));  // no account, category or currency
  addEntry(7.9, addDays(t, -9), {.category = groceries, .account = old, .currency = usd});
  // Exactly on points: a day of the monthly chart, six-hour steps of the weekly one.
  addEntry(4.4, addDays(t, -6), {.category = groceries, .account = card, .currency = usd});
  addEntry(5.5, t - std::chrono::hours(66), {.category = salary, .account = euros, .currency = usd});
  addEntry(6.6, t - std::chrono::hours(66), {.category = groceries, .account = card, .currency = eur});
  // 30 hours back is five six-hour steps, so both legs fall on a weekly point.
  addTransfer(40, t - std::chrono::hours(30), card, euros);
  // 23:00 today, which the last point must include.
  addEntry(1.25, t + std::chrono::hours(23), {.category = groceries, .account = card, .currency = usd});
  // 06:00 tomorrow, which counts in the change but in no point.
  addEntry(2.5, t + std::chrono::hours(30), {.category = salary, .account = card, .currency = usd});
  ctx.save();

  for (const Account* selected :
       {static_cast<const Account*>(nullptr), static_cast<const Account*>(card), static_cast<const Account*>(euros)}) {
    SCOPED_TRACE(selected ? selected->name() : "all accounts");
    prefs.setSelectedAccountId(selected ? selected->id().toString() : "");
    auto fresh = store->newContext();
    const auto built = buildBalance(20, *fresh, prefs).charts;
    // The expected side reads ctx and gets the account's own currency when one is selected, as the
    // built charts do.
    const auto expected = plainCharts(ctx, selected, selected ? selected->currency() : usd);
    ASSERT_EQ(built.size(), expected.size());
    for (std::size_t i = 0; i < built.size(); ++i) {
      SCOPED_TRACE(word(built[i].period));
      // A tolerance is needed because sums of fractions such as 900.3 and 12.1 can round
      // differently when added in another order.
      EXPECT_NEAR(*built[i].stats.subtitle, *expected[i].stats.subtitle, 1e-9);
      ASSERT_EQ(built[i].points.size(), 31u);
      for (std::size_t k = 0; k < 31; ++k) {
        EXPECT_EQ(built[i].points[k].index, expected[i].points[k].index);
        EXPECT_NEAR(built[i].points[k].value, expected[i].points[k].value, 1e-9) << "point " << k;
      }
    }
  }
}

}  // namespace
}  // namespace brellow
