/*
 * Checks the insights built for a month and a year: the cards, the pie or bar chart and the ranked
 * category rows, all drawn from the same entries. The fixture tests fill the ledger, save it and
 * build from a new context; one of them also builds from the ledger's own context, to hold unsaved
 * changes against the stored result. Charts are read by colour and, for the year, by month. Cards
 * run from oldest to newest, so slides.back() is the current period. The closing tests call
 * yearlyBudget and periodSlides directly under a pinned clock.
 */
#include "core/insights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/locale.h"
#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

// Row id of entries without a category. The parse result is dereferenced unchecked, so the
// constant must be a valid id.
const Uuid kUndefined = *Uuid::parse(kUndefinedCategoryId);

// build reads the ledger's own context with its unsaved changes. buildFresh opens a new one, so a
// test has to call ctx.save() before it or its latest entries are missed.
class InsightsBuilder : public test::Ledger {
 protected:
  Insights build(Metric metric = Metric::expense, std::int64_t yearlyIndex = 0, std::int64_t monthlyIndex = 0) {
    return buildInsights(metric, yearlyIndex, monthlyIndex, ctx, prefs);
  }
  // The same from a fresh context, as the background refresh builds it.
  Insights buildFresh(Metric metric = Metric::expense, std::int64_t yearlyIndex = 0, std::int64_t monthlyIndex = 0) {
    // This context ends with the call while the tests go on using the result, so Insights must not
    // point into its records.
    auto fresh = store->newContext();
    return buildInsights(metric, yearlyIndex, monthlyIndex, *fresh, prefs);
  }
};

// Returns the first point of that colour, or -1 if there is none. Expecting 0 therefore also
// proves that the slice exists.
double pieValue(const InsightsState& s, const std::string& color) {
  auto it = std::find_if(s.chart.begin(), s.chart.end(), [&](const ChartPoint& p) { return p.color == color; });
  return it == s.chart.end() ? -1 : it->value;
}

// The bar of one month and colour in the yearly chart.
double barValue(const InsightsState& s, std::int64_t month, const std::string& color) {
  // Months are counted from 0, so March is 2. As with the pie, -1 means that there is no such bar.
  for (const auto& p : s.chart)
    if (p.index == month && p.color == color) return p.value;
  return -1;
}

// An empty ledger still yields something to draw: one card per view, with id 0 for the current
// period and USD although no currency was added. The pie gets a grey slice of 1 to make a full
// circle, while the yearly bars all stay at 0.
TEST_F(InsightsBuilder, NoEntriesShowOneEmptyCardPerViewAGreyPieAndZeroBars) {
  auto r = buildFresh();
  for (const InsightsState* s : {&r.monthly, &r.yearly}) {
    EXPECT_FALSE(s->hasEntries);
    ASSERT_EQ(s->slides.size(), 1u);
    EXPECT_EQ(s->slides[0].id, 0);
    EXPECT_EQ(s->slides[0].amount, 0);
    EXPECT_EQ(s->slides[0].currencyCode, "USD");
    EXPECT_FALSE(s->slides[0].subtitle);
    EXPECT_TRUE(s->slides[0].isLink);
    EXPECT_TRUE(s->rows.empty());
  }
  EXPECT_EQ(r.monthly.slides[0].title, "March");
  EXPECT_EQ(r.yearly.slides[0].title, "2025");

  // The order matters as well as the set: a point's place in the pie and within each month follows
  // this list.
  const std::vector<std::string> palette{"violet", "blue", "red", "orange", "purple", "green", "yellow", "grey"};
  ASSERT_EQ(r.monthly.chart.size(), 8u);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    EXPECT_EQ(r.monthly.chart[i].index, static_cast<std::int64_t>(i));
    EXPECT_EQ(r.monthly.chart[i].color, palette[i]);
    EXPECT_EQ(r.monthly.chart[i].value, palette[i] == "grey" ? 1 : 0);
  }
  // Twelve months of eight colours make 96 points, grouped by month. Point 17, for example, is
  // month 17 / 8 = 2 (March) and colour 17 % 8 = 1 (blue).
  ASSERT_EQ(r.yearly.chart.size(), 96u);
  for (std::size_t i = 0; i < r.yearly.chart.size(); ++i) {
    EXPECT_EQ(r.yearly.chart[i].index, static_cast<std::int64_t>(i / 8));
    EXPECT_EQ(r.yearly.chart[i].color, palette[i % 8]);
    EXPECT_EQ(r.yearly.chart[i].value, 0);
  }
}

TEST_F(InsightsBuilder, NoEntriesWithABudgetShowTheWholeBudget) {
  addBudget(100);
  ctx.save();
  auto r = buildFresh();
  // The budget comes as a ninth point after the eight colours, and only in the pie; the yearly
  // chart keeps its 96 bars.
  ASSERT_EQ(r.monthly.chart.size(), 9u);
  EXPECT_EQ(r.monthly.chart[8].index, 8);
  EXPECT_EQ(r.monthly.chart[8].color, "budget");
  EXPECT_EQ(r.monthly.chart[8].value, 100);
  EXPECT_EQ(r.monthly.slides[0].subtitle, 100);
  EXPECT_EQ(r.yearly.slides[0].subtitle, 300);  // January to March
  EXPECT_EQ(r.yearly.chart.size(), 96u);
}

// Spending is 30 + 10 = 40 of 100, so both the budget slice and the card's subtitle show the
// remaining 60.
TEST_F(InsightsBuilder, CategoryAndUncategorisedSpendingAgainstTheMonthlyBudget) {
  Category* groceries = addCategory("Groceries", "expense", {.color = "red"});
  addEntry(30, test::day(2025, 3, 3), {.category = groceries});
  addEntry(10, test::day(2025, 3, 4));
  addBudget(100);
  ctx.save();

  auto r = buildFresh();
  EXPECT_TRUE(r.monthly.hasEntries);
  EXPECT_EQ(pieValue(r.monthly, "red"), 30);
  EXPECT_EQ(pieValue(r.monthly, "grey"), 10);
  EXPECT_EQ(pieValue(r.monthly, "budget"), 60);
  EXPECT_EQ(pieValue(r.monthly, "blue"), 0);

  // Rows rank by amount, which puts Groceries with 30 before Undefined with 10.
  ASSERT_EQ(r.monthly.rows.size(), 2u);
  const RowState& first = r.monthly.rows[0];
  EXPECT_EQ(first.id, groceries->id());
  EXPECT_EQ(first.label, "Groceries");
  EXPECT_EQ(first.color, "red");
  EXPECT_EQ(first.rawValue, 30);
  EXPECT_EQ(first.counter, 1);
  EXPECT_EQ(first.value, "$30");  // displayCoins unset: no cents in the builders
  // The budget of 100 is the overall one. A row has a budget measure only through its own
  // category, and neither row has one here.
  EXPECT_FALSE(first.budget);
  EXPECT_FALSE(first.isInactive);
  const RowState& undefined = r.monthly.rows[1];
  EXPECT_EQ(undefined.id, kUndefined);
  EXPECT_EQ(undefined.label, "Undefined");
  EXPECT_EQ(undefined.icon, "🪧");
  EXPECT_EQ(undefined.color, "grey");
  EXPECT_EQ(undefined.rawValue, 10);
  EXPECT_FALSE(undefined.budget);

  EXPECT_EQ(r.monthly.slides.back().amount, 40);
  EXPECT_EQ(r.monthly.slides.back().subtitle, 60);
  // All entries fall in March and no category has a budget, so the month's and the year's rows are
  // equal in every field.
  EXPECT_EQ(r.yearly.rows, r.monthly.rows);
  EXPECT_EQ(barValue(r.yearly, 2, "red"), 30);
  EXPECT_EQ(barValue(r.yearly, 2, "grey"), 10);
}

TEST_F(InsightsBuilder, OverspendingLeavesNoBudgetSliceAndANegativeSubtitle) {
  addEntry(120, test::day(2025, 3, 1));
  addBudget(100);
  ctx.save();
  auto r = buildFresh();
  // The slice stops at 0 because a pie cannot show a negative share, but its point remains in the
  // chart. The subtitle keeps the sign: 100 − 120 = −20.
  EXPECT_EQ(pieValue(r.monthly, "budget"), 0);
  EXPECT_EQ(r.monthly.slides.back().subtitle, -20);
  EXPECT_EQ(r.yearly.slides.back().subtitle, 300 - 120);
}

// Income is 1000 + 40 = 1040 and spending 300 + 20 + 5 = 325. The transfer of 500 moves money
// between accounts and enters neither sum.
TEST_F(InsightsBuilder, EachMetricCountsItsOwnKindOfTransaction) {
  Currency* usd = addCurrency("USD", 1, true);
  Account* cash = addAccount("Cash", usd, 0);
  Account* bank = addAccount("Bank", usd, 0);
  Category* salary = addCategory("Salary", "income", {.color = "green"});
  Category* rent = addCategory("Rent", "expense", {.color = "blue"});
  addEntry(1000, test::day(2025, 3, 1), {.category = salary, .account = cash});
  addEntry(300, test::day(2025, 3, 2), {.category = rent, .account = cash});
  addEntry(20, test::day(2025, 3, 3), {.account = cash});  // uncategorised: spending
  addTransfer(500, test::day(2025, 3, 4), cash, bank);
  // Without category, as after their categories were deleted: each stays what it was.
  addEntry(40, test::day(2025, 3, 5), {.account = cash, .type = "income"});
  addEntry(5, test::day(2025, 3, 6), {.account = cash, .type = "expense"});
  ctx.save();

  auto income = buildFresh(Metric::income);
  EXPECT_TRUE(income.monthly.hasEntries);
  ASSERT_EQ(income.monthly.rows.size(), 2u);
  EXPECT_EQ(income.monthly.rows[0].label, "Salary");
  EXPECT_EQ(income.monthly.rows[1].id, kUndefined);
  EXPECT_EQ(income.monthly.rows[1].rawValue, 40);
  EXPECT_EQ(income.monthly.slides.back().amount, 1040);
  // Grey holds real uncategorised income here, not the placeholder circle of an empty month.
  EXPECT_EQ(pieValue(income.monthly, "grey"), 40);

  auto expense = buildFresh(Metric::expense);
  ASSERT_EQ(expense.monthly.rows.size(), 2u);
  EXPECT_EQ(expense.monthly.rows[0].label, "Rent");
  EXPECT_EQ(expense.monthly.rows[1].id, kUndefined);
  EXPECT_EQ(expense.monthly.slides.back().amount, 325);
}

// The insights judge each transaction by the metric's rule on its stored values; the rows must
// hold what the store's own reading of the rule selects.
TEST_F(InsightsBuilder, TheMetricSelectsWhatTheStorePredicateSelects) {
  Currency* usd = addCurrency("USD", 1, true);
  Currency* eur = addCurrency("EUR", 0.5);
  Account* cash = addAccount("Cash", usd, 0);
  Account* old = addAccount("Old", usd, 0, {.isActive = false});
  Category* salary = addCategory("Salary", "income", {.color = "green"});
  Category* rent = addCategory("Rent", "expense", {.color = "blue"});
  Category* gift = addCategory("Gift", "gift", {.color = "red"});
  // The casts give the list one element type; a bare nullptr beside Account pointers would not let
  // the compiler deduce it.
  for (Account* account : {cash, old, static_cast<Account*>(nullptr)}) {
    for (Category* category : {salary, rent, gift, static_cast<Category*>(nullptr)}) {
      // The amounts are multiples of a quarter and 3.5 euros become exactly 7, so sums come out
      // the same in any order and can be compared without a tolerance.
      addEntry(3.5, test::day(2025, 3, 2), {.category = category, .account = account, .currency = eur});
      addEntry(1.25, test::day(2025, 3, 3), {.category = category, .account = account});
    }
    addEntry(2.5, test::day(2025, 3, 3), {.account = account, .type = "income"});
    // Category and type disagree on purpose: an expense category on an entry typed as income. The
    // two readings of the rule must settle this case alike.
    addEntry(0.75, test::day(2025, 3, 3), {.category = rent, .account = account, .type = "income"});
  }
  addTransfer(500, test::day(2025, 3, 4), cash, old);
  addTransfer(70, test::day(2025, 3, 5), old, nullptr);
  ctx.save();

  for (Metric metric : {Metric::expense, Metric::income}) {
    SCOPED_TRACE(word(metric));
    auto fresh = store->newContext();
    std::map<std::optional<Uuid>, std::pair<double, std::int64_t>> expected;
    for (const Entry* e : fresh->fetch(FetchDescriptor<Entry>{metricPredicate(metric), {}, {}})) {
      // A missing key starts as a pair of zeros, so the first entry of a category needs no special
      // case. Entries without a category gather under the undefined id, as the rows do.
      auto& [sum, count] = expected[e->category() ? std::optional<Uuid>(e->category()->id()) : kUndefined];
      sum += e->currency() && e->currency()->code() == "EUR" ? e->amount() / 0.5 : e->amount();
      ++count;
    }
    std::map<std::optional<Uuid>, std::pair<double, std::int64_t>> rows;
    for (const auto& row : buildFresh(metric).monthly.rows) rows[row.id] = {row.rawValue, row.counter.value_or(0)};
    // Comparing the maps checks ids, sums and counts at once: a missing row fails just like an
    // extra one.
    EXPECT_EQ(rows, expected);
  }
}

// A row's budget is the share already spent: 50 of 200 gives 0.25. The zero budget gives no
// measure, just like the missing one, since there is nothing to divide by.
TEST_F(InsightsBuilder, CategoryBudgetsMeasureTheRowsOfMonthAndYear) {
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 200});
  Category* zero = addCategory("Fun", "expense", {.color = "blue", .budget = 0});
  Category* none = addCategory("Car", "expense", {.color = "orange"});
  addEntry(50, test::day(2025, 3, 2), {.category = food});
  addEntry(5, test::day(2025, 3, 2), {.category = zero});
  addEntry(7, test::day(2025, 3, 2), {.category = none});
  ctx.save();
  auto r = buildFresh();
  ASSERT_EQ(r.monthly.rows.size(), 3u);
  EXPECT_DOUBLE_EQ(*r.monthly.rows[0].budget, 0.25);
  // Ranked by amount, Car with 7 stands here and Fun with 5 comes after it.
  EXPECT_FALSE(r.monthly.rows[1].budget);
  EXPECT_FALSE(r.monthly.rows[2].budget);
  // The year so far holds three months of the budget.
  EXPECT_DOUBLE_EQ(*r.yearly.rows[0].budget, 50.0 / 600);

  // A past year counts all twelve months; a future one none, so no measure.
  auto past = buildFresh(Metric::expense, -1);
  // No entry lies in 2024 yet. The two added next fall in different years, so each later build has
  // exactly one row.
  EXPECT_TRUE(past.yearly.rows.empty());
  addEntry(60, test::day(2024, 6, 1), {.category = food});
  addEntry(60, test::day(2026, 6, 1), {.category = food});
  ctx.save();
  past = buildFresh(Metric::expense, -1);
  ASSERT_EQ(past.yearly.rows.size(), 1u);
  // Twelve months of 200 make 2400.
  EXPECT_DOUBLE_EQ(*past.yearly.rows[0].budget, 60.0 / 2400);
  auto future = buildFresh(Metric::expense, 1);
  ASSERT_EQ(future.yearly.rows.size(), 1u);
  EXPECT_FALSE(future.yearly.rows[0].budget);
}

// The total is 40 + 5 = 45 over two entries: the one without an account counts, and the 25 on the
// inactive account do not.
TEST_F(InsightsBuilder, InactiveAccountsNeverCountButNoAccountDoes) {
  Account* old = addAccount("Old", nullptr, 0, {.isActive = false});
  Account* cash = addAccount("Cash", nullptr, 0);
  addEntry(25, test::day(2025, 3, 2), {.account = old});
  addEntry(40, test::day(2025, 3, 2), {.account = cash});
  addEntry(5, test::day(2025, 3, 2));
  ctx.save();
  auto r = buildFresh();
  EXPECT_EQ(r.monthly.slides.back().amount, 45);
  ASSERT_EQ(r.monthly.rows.size(), 1u);
  EXPECT_EQ(r.monthly.rows[0].counter, 2);

  // Only inactive spending left: nothing to show.
  for (Entry* e : ctx.fetch<Entry>())
    if (e->account() != old) ctx.remove(e);
  ctx.save();
  // An entry does remain in the store, so hasEntries has to depend on what counts, not on whether
  // entries exist.
  EXPECT_FALSE(buildFresh().monthly.hasEntries);
}

// The pie groups by colour, giving 12 + 8 = 20 in violet, while the rows group by category.
TEST_F(InsightsBuilder, CategoriesSharingAColourAreOneSliceAndTwoRows) {
  Category* a = addCategory("Coffee", "expense", {.color = "violet"});
  Category* b = addCategory("Tea", "expense", {.color = "violet"});
  addEntry(12, test::day(2025, 3, 2), {.category = a});
  addEntry(8, test::day(2025, 3, 3), {.category = b});
  ctx.save();
  auto r = buildFresh();
  EXPECT_EQ(pieValue(r.monthly, "violet"), 20);
  ASSERT_EQ(r.monthly.rows.size(), 2u);
  EXPECT_EQ(r.monthly.rows[0].label, "Coffee");
  EXPECT_EQ(r.monthly.rows[1].label, "Tea");
}

TEST_F(InsightsBuilder, AColourOutsideThePaletteStaysOutOfThePieButInTheTotal) {
  Category* odd = addCategory("Odd", "expense", {.color = "pink"});
  addEntry(30, test::day(2025, 3, 2), {.category = odd});
  addBudget(100);
  ctx.save();
  auto r = buildFresh();
  // The total is not 0, so there is no grey circle either.
  for (const auto& p : r.monthly.chart) {
    if (p.color == "budget") continue;
    EXPECT_EQ(p.value, 0) << *p.color;
  }
  // The pink 30 has no slice of its own but still uses up the budget: 100 − 30 = 70.
  EXPECT_EQ(pieValue(r.monthly, "budget"), 70);
  ASSERT_EQ(r.monthly.rows.size(), 1u);
  EXPECT_EQ(r.monthly.rows[0].color, "pink");
}

// A and B both reach 10 + 5 = 15, so only the order in which they are met can rank them. A owns
// both the oldest and the newest entry, so it comes before B whichever way the entries are read.
TEST_F(InsightsBuilder, RowsRankByAmountAndEqualOnesKeepTheirOrder) {
  Category* a = addCategory("A", "expense", {.color = "red"});
  Category* b = addCategory("B", "expense", {.color = "blue"});
  Category* c = addCategory("C", "expense", {.color = "green"});
  addEntry(10, test::day(2025, 3, 1), {.category = a});
  addEntry(10, test::day(2025, 3, 2), {.category = b});
  addEntry(25, test::day(2025, 3, 3), {.category = c});
  addEntry(5, test::day(2025, 3, 4), {.category = b});
  addEntry(5, test::day(2025, 3, 5), {.category = a});
  ctx.save();
  auto r = buildFresh();
  std::vector<std::string> labels;
  for (const auto& row : r.monthly.rows) labels.push_back(row.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(r.monthly.rows[1].counter, 2);
}

// The cards start at the oldest transaction of any kind, so income in November 2024 opens a card
// with no spending. January has no entry but still gets a card, which keeps the ids running from
// −4 to 0 without a gap.
TEST_F(InsightsBuilder, CardsRunFromTheOldestTransactionToNowInTheMainCurrency) {
  Currency* eur = addCurrency("EUR", 0.8, true);
  Currency* usd = addCurrency("USD", 1);
  Category* salary = addCategory("Salary", "income", {.color = "green"});
  addEntry(999, test::day(2024, 11, 20), {.category = salary});  // the oldest, but not spending
  addEntry(10, test::day(2024, 12, 5), {.currency = usd});
  addEntry(4, test::day(2025, 2, 10), {.currency = eur});
  addEntry(6, test::day(2025, 3, 1), {.currency = eur});
  addEntry(1000, test::day(2025, 5, 1), {.currency = eur});  // after now: no card of its own
  addBudget(50);
  ctx.save();

  auto r = buildFresh();
  ASSERT_EQ(r.monthly.slides.size(), 5u);
  const std::vector<std::string> titles{"November 2024", "December 2024", "January", "February", "March"};
  // December's 10 dollars are divided by their own rate and multiplied by the euro's: 10 / 1 × 0.8
  // = 8.
  const std::vector<double> amounts{0, 10 / 1.0 * 0.8, 0, 4, 6};
  for (std::size_t i = 0; i < 5; ++i) {
    const StatsState& card = r.monthly.slides[i];
    EXPECT_EQ(card.id, static_cast<std::int64_t>(i) - 4);
    // Months of the current year go without the year in their title; earlier ones carry it.
    EXPECT_EQ(card.title, titles[i]);
    EXPECT_DOUBLE_EQ(card.amount, amounts[i]) << titles[i];
    EXPECT_EQ(card.currencyCode, "EUR");
    EXPECT_DOUBLE_EQ(*card.subtitle, 50 - amounts[i]);
    EXPECT_EQ(card.subtitleOpacity, 1.0);
  }
  ASSERT_EQ(r.yearly.slides.size(), 2u);
  EXPECT_EQ(r.yearly.slides[0].id, -1);
  EXPECT_EQ(r.yearly.slides[0].title, "2024");
  EXPECT_DOUBLE_EQ(r.yearly.slides[0].amount, 8);
  // A past year has the full twelve months of budget: 12 × 50 − 8 = 592.
  EXPECT_DOUBLE_EQ(*r.yearly.slides[0].subtitle, 12 * 50 - 8);
  EXPECT_EQ(r.yearly.slides[1].title, "2025");
  // The entry of May lies after now and gets no monthly card, yet it is in 2025 and so counts in
  // the year's card.
  EXPECT_DOUBLE_EQ(r.yearly.slides[1].amount, 4 + 6 + 1000);
}

TEST_F(InsightsBuilder, TheIndexesChooseTheMonthAndTheYearShown) {
  Category* food = addCategory("Food", "expense", {.color = "red"});
  addEntry(7, test::day(2024, 2, 10), {.category = food});
  addEntry(11, test::day(2025, 2, 10), {.category = food});
  addEntry(13, test::day(2025, 3, 10));
  ctx.save();

  // The offsets work independently of each other: −1 gives February 2025 for the month and 2024
  // for the year. The 13 spent in March must show up in neither.
  auto r = buildFresh(Metric::expense, -1, -1);
  EXPECT_EQ(r.monthly.index, -1);
  EXPECT_EQ(r.yearly.index, -1);
  EXPECT_EQ(pieValue(r.monthly, "red"), 11);
  // Grey is 0 and not the placeholder 1, because this month has spending.
  EXPECT_EQ(pieValue(r.monthly, "grey"), 0);
  ASSERT_EQ(r.monthly.rows.size(), 1u);
  EXPECT_EQ(r.monthly.rows[0].rawValue, 11);
  EXPECT_EQ(barValue(r.yearly, 1, "red"), 7);
  EXPECT_EQ(r.yearly.rows.size(), 1u);

  // A month with nothing in it draws the grey circle, whatever other months hold.
  auto empty = buildFresh(Metric::expense, 0, -3);
  EXPECT_EQ(pieValue(empty.monthly, "grey"), 1);
  EXPECT_TRUE(empty.monthly.rows.empty());
  EXPECT_TRUE(empty.monthly.hasEntries);
}

TEST_F(InsightsBuilder, UnsavedChangesOfTheContextAreSeenAndAgreeWithTheStore) {
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 100});
  addEntry(30, test::day(2024, 12, 5), {.category = food});
  addEntry(20, test::day(2025, 3, 5));
  addBudget(80);
  ctx.save();
  const auto stored = buildFresh();

  // A change that touches nothing the insights read: the object path must give the same.
  auto other = Currency::create();
  other->setCode("JPY");
  ctx.insert(other);
  // Built from ctx while it holds the unsaved currency, so this goes through the records, unlike
  // the stored result above.
  const auto unsaved = build();
  EXPECT_EQ(unsaved.monthly, stored.monthly);
  EXPECT_EQ(unsaved.yearly, stored.yearly);

  addEntry(5, test::day(2025, 3, 6), {.category = food});
  auto withNew = build();
  // The new 5 is counted without a save: 20 + 5 = 25. The 30 of December belong to another month.
  EXPECT_EQ(withNew.monthly.slides.back().amount, 25);
  // Undefined with 20 ranks above Food with 5.
  EXPECT_EQ(withNew.monthly.rows[0].label, "Undefined");
  EXPECT_EQ(withNew.monthly.rows[1].rawValue, 5);
}

TEST_F(InsightsBuilder, MonthTitlesUseTheStandAloneNameOfTheLocale) {
  // The locale and zone come before the clock and the entry, since the days built below depend on
  // the zone. The second clock replaces the fixture's own until the test ends.
  LocaleScope scope("uk_UA", "Europe/Kyiv");
  test::PinnedClock kyiv(test::day(2025, 3, 15));
  addEntry(1, test::day(2024, 12, 20));
  ctx.save();
  auto r = buildFresh();
  ASSERT_EQ(r.monthly.slides.size(), 4u);
  // Ukrainian has one month form for use within a date and another for standing alone; a title
  // needs the latter.
  EXPECT_EQ(r.monthly.slides.front().title, "Грудень 2024");
  EXPECT_EQ(r.monthly.slides.back().title, "Березень");
}

// Only the year of the date passed in matters. How many months count is decided by the clock: in
// mid-March, three months of 100 make 300 even for a date in December.
TEST(InsightsYearlyBudget, CountsTheMonthsOfTheYearThatHaveBegun) {
  test::PinnedClock clock(test::day(2025, 3, 15));
  const struct {
    const char* name;
    Date date;
    double expected;
  } cases[] = {
      {"mid-March", test::day(2025, 3, 15), 300},
      {"any day of the year", test::day(2025, 12, 31), 300},
      {"a past year", test::day(2024, 2, 1), 1200},
      {"a future year", test::day(2026, 6, 1), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(yearlyBudget(c.date, 100), c.expected) << c.name;

  // At the very start of a month that month has not begun to count.
  clock.set(*localDate(2025, 3, 1));
  EXPECT_EQ(yearlyBudget(test::day(2025, 3, 1), 100), 200);
  clock.set(*localDate(2025, 3, 1) + std::chrono::seconds(1));
  EXPECT_EQ(yearlyBudget(test::day(2025, 3, 1), 100), 300);
}

TEST(InsightsPeriodSlides, StartAtTheFirstPeriodAndEndAtTheCurrentOne) {
  // Unlike the yearly budget, the cards include a month from its very first instant, so January to
  // March make three.
  test::PinnedClock clock(*localDate(2025, 3, 1));  // the first instant of March
  auto e = Entry::create();
  e->setAmount(5);
  e->setDate(test::day(2025, 1, 31));
  // The vector holds plain pointers, so the entry has to outlive the calls that use it.
  std::vector<Entry*> entries{e.get()};
  auto slides = periodSlides(CalendarUnit::month, e->date(), entries, nullptr, nullptr);
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(slides[0].title, "January");
  EXPECT_EQ(slides[0].amount, 5);
  EXPECT_EQ(slides[2].id, 0);
  EXPECT_EQ(slides[2].title, "March");
  // With the last two arguments null, the card has no subtitle.
  EXPECT_FALSE(slides[2].subtitle);

  // A start after now still gives the current card.
  slides = periodSlides(CalendarUnit::year, test::day(2027, 1, 1), {}, nullptr, nullptr);
  ASSERT_EQ(slides.size(), 1u);
  EXPECT_EQ(slides[0].title, "2025");
}

}  // namespace
}  // namespace brellow
