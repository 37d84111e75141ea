/*
 * Pins down how entries are picked, ordered and labelled, both for the list of one period and for
 * text search. The fixture fills a ledger at a fixed moment; the tests add entries and compare row
 * ids, section fields and the budget line. Metric and coin display reach buildEntryList through
 * the shared prefs, so whatever an earlier step set still holds at the next call, while
 * searchEntries takes the coin flag as an argument. Search results are also held against
 * matchesSearch entry by entry, and the two ways of reading the store against each other.
 */
#include "core/entry_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/insights.h"
#include "platform/locale.h"
#include "support/ledger.h"

namespace brellow {
namespace {

using test::at;

// Section borders are dropped but the order stays, so comparing with a plain list also checks the
// sorting across days.
std::vector<Uuid> rowIds(const std::vector<EntrySection>& sections) {
  std::vector<Uuid> ids;
  for (const auto& s : sections)
    for (const auto& r : s.rows) ids.push_back(r.id);
  return ids;
}

// The Ledger base is built first, so records can be added in the constructor body. GoogleTest
// makes a new fixture for each test, so these pointers are set anew every time.
class EntryLists : public test::Ledger {
 protected:
  // "Now" is Sunday 15 March 2026, noon.
  EntryLists() : Ledger(at(2026, 3, 15, 12)) {
    usd = addCurrency("USD", 1, true);
    // Amounts are divided by the rate to reach the main currency: 3 euros at 0.5 are 3 / 0.5 = 6
    // dollars.
    eur = addCurrency("EUR", 0.5);
    coffee = addCategory("Coffee", "expense", {.icon = "☕"});
    groceries = addCategory("Groceries", "expense", {.icon = "🥑"});
    salary = addCategory("Salary", "income", {.icon = "💰"});
    card = addAccount("Card", usd, 0, {.icon = "💳"});
    cash = addAccount("Cash", usd, 0, {.icon = "💵", .order = 1});
  }
  Currency* usd;
  Currency* eur;
  Category* coffee;
  Category* groceries;
  Category* salary;
  Account* card;
  Account* cash;
};

// March holds three expenses, two incomes and a transfer; neither leg of the transfer may appear
// in a list. The coffee entries outside March tell the month offset from the year offset.
TEST_F(EntryLists, TheMetricOrOneCategoryInTheChosenPeriod) {
  Entry* beans = addEntry(12, at(2026, 3, 14, 9), {.category = coffee, .note = "Beans"});
  Entry* bread = addEntry(3, at(2026, 3, 14, 8), {.category = groceries, .currency = eur});
  Entry* loose = addEntry(4, at(2026, 3, 2, 8));
  Entry* pay = addEntry(900, at(2026, 3, 1, 8), {.category = salary});
  Entry* keptIncome = addEntry(8, at(2026, 3, 5, 8), {.type = "income"});  // its category was deleted
  addTransfer(50, at(2026, 3, 3, 8), card, cash);
  Entry* february = addEntry(5, at(2026, 2, 27, 8), {.category = coffee});
  Entry* lastYear = addEntry(6, at(2025, 7, 1, 8), {.category = coffee});

  const Uuid undefinedId = *Uuid::parse(kUndefinedCategoryId);
  // The index counts periods from the current one: -1 is February 2026 for monthly and 2025 for
  // yearly. No id asks for the whole metric. The undefined id brings the same three rows, the
  // categorised beans and bread included, and differs in the title and the id handed back.
  const struct {
    const char* name;
    Period period;
    std::optional<Uuid> id;
    std::int64_t index;
    Metric metric;
    const char* title;
    std::vector<Uuid> rows;
  } cases[] = {
      {"all expenses",
       Period::monthly,
       std::nullopt,
       0,
       Metric::expense,
       "All Expenses",
       {beans->id(), bread->id(), loose->id()}},
      {"the undefined row",
       Period::monthly,
       undefinedId,
       0,
       Metric::expense,
       "Undefined",
       {beans->id(), bread->id(), loose->id()}},
      {"all income", Period::monthly, std::nullopt, 0, Metric::income, "All Income", {keptIncome->id(), pay->id()}},
      {"one category", Period::monthly, coffee->id(), 0, Metric::expense, "Coffee", {beans->id()}},
      {"the month before", Period::monthly, coffee->id(), -1, Metric::expense, "Coffee", {february->id()}},
      {"this year", Period::yearly, coffee->id(), 0, Metric::expense, "Coffee", {beans->id(), february->id()}},
      {"last year", Period::yearly, coffee->id(), -1, Metric::expense, "Coffee", {lastYear->id()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs.setMetric(c.metric);
    EntryListState s = buildEntryList(c.period, c.id, c.index, ctx, prefs);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.period, c.period);
    EXPECT_EQ(rowIds(s.sections), c.rows);
    // Neither the whole-metric lists nor Coffee, which was given no budget, get a budget line.
    EXPECT_FALSE(s.subtitle.has_value());
  }

  prefs.setMetric(Metric::expense);
  EntryListState all = buildEntryList(Period::monthly, std::nullopt, 0, ctx, prefs);
  // Beans and bread share the section of 14 March; the loose entry of 2 March has its own.
  ASSERT_EQ(all.sections.size(), 2u);
  EXPECT_EQ(all.sections[0].id, "Yesterdayexpense");
  // 12 + 6 = 18: the amount stays positive for expenses, and isPositive alone carries the
  // direction.
  EXPECT_EQ(all.sections[0].amount, 12 + 3 / 0.5) << "gross, in the main currency";
  EXPECT_FALSE(all.sections[0].isPositive);
  prefs.setMetric(Metric::income);
  EntryListState income = buildEntryList(Period::monthly, std::nullopt, 0, ctx, prefs);
  ASSERT_EQ(income.sections.size(), 2u);
  EXPECT_TRUE(income.sections[0].isPositive);
}

// The line is budget minus spending, worded "left" above zero and "over", without a sign, below
// it. For March, 70 + 25 / 0.5 = 120 against 100 gives $20 over.
TEST_F(EntryLists, TheBudgetLine) {
  Account* closed = addAccount("Old", usd, 0, {.icon = "👛", .isActive = false, .order = 2});
  Category* none = addCategory("Books", "expense", {.icon = "📚"});
  Category* zero = addCategory("Toys", "expense", {.icon = "🧸", .budget = 0.0});
  addEntry(5, at(2026, 3, 3, 8), {.category = none});
  addEntry(5, at(2026, 3, 3, 8), {.category = zero});
  Category* tight = addCategory("Dining", "expense", {.icon = "🍝", .budget = 100.0});
  addEntry(70, at(2026, 3, 3, 8), {.category = tight});
  addEntry(25, at(2026, 3, 4, 8), {.category = tight, .currency = eur});  // 50 dollars
  // If the inactive account counted, March would be $1020 over.
  addEntry(1000, at(2026, 3, 5, 8), {.category = tight, .account = closed});
  addEntry(40, at(2026, 2, 5, 8), {.category = tight});
  addEntry(150, at(2025, 6, 5, 8), {.category = tight});
  // The last hour of 2025 still belongs to that year: 12 × 100 − (150 + 100) = 950.
  addEntry(100, at(2025, 12, 31, 23), {.category = tight});

  // A missing budget and a budget of 0 both give no line, so the zero one does not read "$5 over".
  EXPECT_FALSE(buildEntryList(Period::monthly, none->id(), 0, ctx, prefs).subtitle.has_value());
  EXPECT_FALSE(buildEntryList(Period::monthly, zero->id(), 0, ctx, prefs).subtitle.has_value());

  // In the second case the list shows February, yet the line keeps March's 120. Measuring
  // February's 40 instead would give $60.00 left.
  const struct {
    const char* name;
    Period period;
    std::int64_t index;
    bool coins;
    const char* line;
  } cases[] = {
      {"this month: inactive accounts do not count", Period::monthly, 0, false, "$20 over"},
      {"an earlier month still measures this one", Period::monthly, -1, true, "$20.00 over"},
      // A past year holds 12 months of budget; every entry of the year counts.
      {"last year", Period::yearly, -1, false, "$950 left"},
  };
  for (const auto& c : cases) {
    prefs.setDisplayCoins(c.coins);
    EXPECT_EQ(buildEntryList(c.period, tight->id(), c.index, ctx, prefs).subtitle, c.line) << c.name;
  }

  Category* loose = addCategory("Snacks", "expense", {.icon = "🍫", .budget = 30.0});
  addEntry(12.5, at(2026, 3, 9, 8), {.category = loose});
  prefs.setDisplayCoins(true);
  EXPECT_EQ(buildEntryList(Period::monthly, loose->id(), 0, ctx, prefs).subtitle, "$17.50 left");
}

TEST_F(EntryLists, TheYearSoFarBudget) {
  // In March of the current year the budget holds three months: 3 × 100 − 250 = 50 left.
  Category* tight = addCategory("Dining", "expense", {.icon = "🍝", .budget = 100.0});
  addEntry(250, at(2026, 2, 3, 8), {.category = tight});
  // Belongs to the previous year; if it counted, 50 left would become 30 over.
  addEntry(80, at(2025, 12, 3, 8), {.category = tight});
  EXPECT_EQ(buildEntryList(Period::yearly, tight->id(), 0, ctx, prefs).subtitle, "$50 left");
}

TEST_F(EntryLists, SearchMatchesNotesCategoriesAndAmounts) {
  // Beans matches by its note although it is filed under Groceries, latte by its category without
  // a note, and espresso by its category although the note says something else.
  Entry* beans = addEntry(8, at(2026, 3, 14, 9), {.category = groceries, .note = "Coffee beans"});
  Entry* latte = addEntry(4, at(2026, 3, 13, 9), {.category = coffee});
  Entry* espresso = addEntry(3, at(2025, 3, 13, 9), {.category = coffee, .note = "Espresso"});
  Entry* exact = addEntry(12.75, at(2026, 3, 12, 9), {.category = groceries, .currency = usd});
  addEntry(9, at(2026, 3, 12, 9), {.category = groceries, .note = "Tea"});

  // Search has no period limit: the espresso of 2025 is found too, last because rows run newest
  // first.
  std::vector<Uuid> found = rowIds(searchEntries("cof", false, ctx));
  EXPECT_EQ(found, (std::vector<Uuid>{beans->id(), latte->id(), espresso->id()}));
  EXPECT_EQ(rowIds(searchEntries("COF", false, ctx)), found) << "either case";

  // Amounts are matched as they are displayed, so the coin flag decides whether this entry is
  // found as 12.75 or as the rounded $13.
  EXPECT_EQ(rowIds(searchEntries("12.75", true, ctx)), (std::vector<Uuid>{exact->id()}));
  EXPECT_TRUE(searchEntries("12.75", false, ctx).empty()) << "shown as $13 without coins";
  EXPECT_EQ(rowIds(searchEntries("$13", false, ctx)), (std::vector<Uuid>{exact->id()}));

  auto sections = searchEntries("cof", false, ctx);
  ASSERT_FALSE(sections.empty());
  // Search sections end their id in "search" where period lists put the metric, and they carry no
  // total and no currency.
  EXPECT_EQ(sections[0].id, "Yesterdaysearch");
  EXPECT_FALSE(sections[0].amount.has_value());
  EXPECT_FALSE(sections[0].currencyCode.has_value());
  // A day outside the current year is labelled with its year.
  EXPECT_EQ(sections.back().label, "Thursday, Mar 13, 2025");
}

TEST_F(EntryLists, SearchOverTheStoreAgreesWithMatchingEachEntry) {
  // The store-wide search takes shortcuts (symbols without formatting each amount); it must
  // find exactly what judging every transaction on its own finds.
  Currency* chf = addCurrency("CHF", 0.9);
  std::vector<Entry*> all{addEntry(7, at(2026, 1, 1, 9))};  // no currency: dollars
  // 1234.5 and 20000 exercise digit grouping, the others mainly rounding: 0.125 lies halfway
  // between two cents and 999.5 halfway between two whole numbers.
  const double amounts[] = {0, 5, 12.75, 999.5, 1234.5, 20000, 2.675, 0.125, 999.995, 0.005};
  // Each entry is an hour later than the one before, so walking the vector backwards below gives
  // newest first, the order the search must return.
  int day = 1;
  for (double amount : amounts)
    for (Currency* c : {usd, eur, chf})
      all.push_back(addEntry(amount, at(2026, 1, 1, 10) + std::chrono::hours(day++), {.currency = c}));

  // Separators and the place of the symbol depend on the locale, so one query can find different
  // entries in each.
  for (const char* locale : {"en_US", "fr_FR", "de_CH"}) {
    LocaleScope scope(locale, "UTC");
    for (const char* query : {"$", "us", "€", "chf", ",", ".", " ", "'", "1", "12", "1,2", "234", "coffee", "68", "67",
                              "0.0", "1 000", "000", "13"}) {
      for (bool coins : {true, false}) {
        std::vector<Uuid> expected;
        // matchesSearch is handed the query already lower-cased; searchEntries gets it as typed.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
          if (matchesSearch(**it, lowerCased(query), coins)) expected.push_back((*it)->id());
        EXPECT_EQ(rowIds(searchEntries(query, coins, ctx)), expected)
            << locale << " \"" << query << "\" coins " << coins;
      }
    }
  }
}

// A search over saved transactions draws its rows from the stored values; with unsaved changes it
// goes through the records. Both must draw the same rows.
TEST_F(EntryLists, SearchRowsFromStoredValuesAreTheRecordsRows) {
  addEntry(12, at(2026, 3, 14, 9), {.category = coffee, .account = card, .note = "Flat white"});
  addEntry(120, at(2026, 3, 14, 8), {.category = salary, .account = cash, .recurring = "monthly"});
  addEntry(21, at(2026, 3, 10, 9), {.currency = eur});  // no category, account or note
  addEntry(1.2, at(2026, 3, 10, 7), {.account = card});
  addEntry(31, at(2026, 3, 10, 6), {.account = card, .type = "income"});
  addTransfer(100, at(2026, 3, 9, 9), card, cash);
  addTransfer(10, at(2026, 3, 9, 10), cash, card).first->setNote("To card");
  auto [source, destination] = addTransfer(15, at(2026, 2, 1, 9), card, cash);
  // Leaves one transfer leg without an account, a gap both ways of reading have to draw alike.
  destination->setAccount(nullptr);
  // The contexts opened below read the store, so the data has to be saved first.
  ctx.save();

  for (const char* query : {"1", "0", "fla", "card", "$"}) {
    SCOPED_TRACE(query);
    auto stored = store->newContext();
    const auto fromValues = searchEntries(query, true, *stored);
    auto changed = store->newContext();
    changed->insert(Category::create());  // unsaved: the search reads the records
    ASSERT_TRUE(changed->hasChanges());
    const auto fromRecords = searchEntries(query, true, *changed);
    // Compares whole sections with all their row fields, not just the ids.
    EXPECT_EQ(fromValues, fromRecords);
  }
  auto stored = store->newContext();
  // Five entries and three transfers of two legs make 11, and each amount contains a 1: 12, 120,
  // 21, 1.2, 31, 100, 10 and 15.
  EXPECT_EQ(rowIds(searchEntries("1", true, *stored)).size(), 11u) << "every transaction, transfers by both legs";
}

TEST(MatchesSearch, AccountNamesAndDatesAreNotSearched) {
  // Declared before the entry that refers to it, so it is destroyed after it.
  auto account = Account::create();
  account->setName("Savings");
  auto e = Entry::create();
  e->setAmount(5);
  e->setAccount(account.get());
  e->setRecurring("weekly");
  EXPECT_FALSE(matchesSearch(*e, "savings", true));
  EXPECT_FALSE(matchesSearch(*e, "weekly", true));
  // An entry without a currency is matched as dollars.
  EXPECT_TRUE(matchesSearch(*e, "$5.00", true));
  EXPECT_TRUE(matchesSearch(*e, "5", false));
}

}  // namespace
}  // namespace brellow
