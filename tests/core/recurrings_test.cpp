/*
 * Checks the list of repeating entries: which are shown, under which week they fall, and what they
 * add up to over a year or a month. Each test adds entries around a pinned clock and calls
 * buildRecurrings, which reads the records from ctx and the period and metric from the
 * preferences. Changing a preference therefore takes effect only in the next state built, so the
 * tests rebuild after each change.
 */
#include "core/recurrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ledger.h"

namespace brellow {
namespace {

using test::at;

// Ids in list order, so one comparison checks both the order of the sections and that empty ones
// are left out.
std::vector<std::string> sectionIds(const RecurringsState& s) {
  std::vector<std::string> ids;
  for (const auto& section : s.sections) ids.push_back(section.id);
  return ids;
}

class Recurrings : public test::Ledger {
 protected:
  // "Now" is Sunday 15 March 2026, noon.
  Recurrings() : Ledger(at(2026, 3, 15, 12)) {
    usd = addCurrency("USD", 1, true);
    // Half a euro to the dollar, so an amount in euros doubles in the dollar totals.
    eur = addCurrency("EUR", 0.5);
    rent = addCategory("Rent", "expense", {.icon = "🏠"});
    gym = addCategory("Gym", "expense", {.icon = "🏋️"});
    salary = addCategory("Salary", "income", {.icon = "💰"});
  }
  Currency* usd;
  Currency* eur;
  Category* rent;
  Category* gym;
  Category* salary;
};

// Sums are scaled by the length of each word's span, and the default metric takes expenses only.
// The expired entry is listed but adds nothing to the total.
TEST_F(Recurrings, TotalsOverAYearOrAMonth) {
  addEntry(10, at(2026, 3, 1), {.category = rent, .currency = usd, .recurring = "monthly"});
  addEntry(2.5, at(2026, 3, 10), {.category = gym, .currency = eur, .recurring = "weekly"});  // 5 in dollars
  addEntry(99, at(2026, 3, 2), {.category = rent, .recurring = "monthly-expired"});
  addEntry(70, at(2026, 3, 3), {.category = salary, .recurring = "biweekly"});
  addEntry(40, at(2026, 3, 4), {.recurring = "monthly"});  // no category: not listed
  // No category either, but kept as an income when its category was deleted: still one.
  addEntry(14, at(2026, 3, 5), {.recurring = "biweekly", .type = "income"});

  RecurringsState s = buildRecurrings(ctx, prefs);
  EXPECT_EQ(s.period, "annual");
  EXPECT_EQ(s.stats.title, "Yearly");
  // Monthly counts 12 times a year and weekly 365 / 7 times: 120 + 260.71 = 380.71.
  EXPECT_NEAR(s.stats.amount, 12 * 10 + 365 * 5 / 7.0, 1e-9);
  EXPECT_NEAR(s.stats.amount, 380.71, 0.01);
  EXPECT_EQ(s.stats.currencyCode, "USD");
  std::size_t rows = 0;
  for (const auto& section : s.sections) rows += section.rows.size();
  EXPECT_EQ(rows, 3u) << "the expired one is listed, the income and the uncategorised one are not";

  prefStore.set(prefkey::recurringPeriod, std::string("monthly"));
  s = buildRecurrings(ctx, prefs);
  EXPECT_EQ(s.period, "monthly");
  EXPECT_EQ(s.stats.title, "Yearly");
  // A month counts as 30 days, so the weekly 5 dollars become 21.43 beside the monthly 10.
  EXPECT_NEAR(s.stats.amount, 10 + 30 * 5 / 7.0, 1e-9);

  prefs.setMetric(Metric::income);
  s = buildRecurrings(ctx, prefs);
  // Both incomes repeat every 14 days: 30 * 84 / 14 = 180.
  EXPECT_NEAR(s.stats.amount, 30 * (70 + 14) / 14.0, 1e-9);
  // They fall due on 17 and 19 March, both next week, hence one section with the salary first.
  ASSERT_EQ(s.sections.size(), 1u);
  ASSERT_EQ(s.sections[0].rows.size(), 2u);
  EXPECT_TRUE(s.sections[0].rows[0].isPositive);
  EXPECT_EQ(s.sections[0].rows[0].label, "Salary");
  EXPECT_TRUE(s.sections[0].rows[1].isPositive);
  EXPECT_EQ(s.sections[0].rows[1].label, "Undefined");
}

// An entry without a word is no repeat, so it gives neither a row nor an amount.
TEST_F(Recurrings, NothingRepeats) {
  addEntry(10, at(2026, 3, 1), {.category = rent});
  RecurringsState s = buildRecurrings(ctx, prefs);
  EXPECT_TRUE(s.sections.empty());
  EXPECT_EQ(s.stats.amount, 0);
}

// Entries are placed by their next date, not their own, and sorted by it within a section.
TEST_F(Recurrings, DueThisWeekNextWeekOrLater) {
  // Now is Sunday 15 March 2026, 12:00: next week starts on Monday the 16th.
  Entry* tomorrow = addEntry(1, at(2026, 3, 9, 8), {.category = rent, .recurring = "weekly"});
  // Next due on 15 March. Today still belongs to this week, which ends on Sunday.
  Entry* dueToday = addEntry(1, at(2026, 2, 15, 18), {.category = rent, .recurring = "monthly"});
  Entry* thursday = addEntry(1, at(2026, 3, 12, 9), {.category = gym, .note = "Climbing", .recurring = "weekly"});
  // Next due on 22 March, the last day that counts as next week.
  Entry* sunday = addEntry(1, at(2026, 3, 15, 7), {.category = rent, .recurring = "weekly"});
  Entry* expired = addEntry(1, at(2026, 3, 1, 9), {.category = rent, .recurring = "monthly-expired"});
  Entry* yearly = addEntry(1, at(2026, 3, 15, 7), {.category = rent, .recurring = "yearly"});

  RecurringsState s = buildRecurrings(ctx, prefs);
  ASSERT_EQ(sectionIds(s), (std::vector<std::string>{"This Week", "Next Week", "Later"}));
  EXPECT_EQ(s.sections[0].label, "This Week");
  EXPECT_EQ(s.sections[0].date, today());
  EXPECT_EQ(s.sections[1].date, at(2026, 3, 16));
  // Unlike the Monday above, this is the clock's present moment, noon included.
  EXPECT_EQ(s.sections[2].date, at(2026, 3, 15, 12));
  for (const auto& section : s.sections) {
    EXPECT_FALSE(section.amount.has_value());
    EXPECT_FALSE(section.currencyCode.has_value());
  }

  const auto ids = [](const EntrySection& section) {
    std::vector<Uuid> out;
    for (const auto& r : section.rows) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(s.sections[0]), (std::vector<Uuid>{dueToday->id()}));
  EXPECT_EQ(ids(s.sections[1]), (std::vector<Uuid>{tomorrow->id(), thursday->id(), sunday->id()}));
  // 1 April comes before March of next year.
  EXPECT_EQ(ids(s.sections[2]), (std::vector<Uuid>{expired->id(), yearly->id()}));

  const EntryRow& first = s.sections[1].rows[0];
  EXPECT_EQ(first.sublabel, "tomorrow");
  EXPECT_TRUE(first.isRecurring);
  EXPECT_FALSE(first.isTransfer || first.isPositive);
  EXPECT_EQ(first.icon, "🏠");
  EXPECT_EQ(first.label, "Rent");
  const EntryRow& climbing = s.sections[1].rows[1];
  EXPECT_EQ(climbing.label, "Climbing");
  EXPECT_EQ(climbing.sublabel, "in 4 days");
  EXPECT_EQ(s.sections[2].rows[0].sublabel, "in 2 weeks") << "1 April, a month after its date";
}

// On a Wednesday the current week still has days left: 7 March leads to Saturday the 14th, this
// week, and 9 March to Monday the 16th, already the next. Nothing is due beyond that, so there is
// no "Later" section.
TEST_F(Recurrings, MidWeekTheWeekRunsToSunday) {
  clock.set(at(2026, 3, 11, 8));  // a Wednesday
  Entry* saturday = addEntry(1, at(2026, 3, 7, 20), {.category = rent, .recurring = "weekly"});
  Entry* monday = addEntry(1, at(2026, 3, 9, 20), {.category = rent, .recurring = "weekly"});
  RecurringsState s = buildRecurrings(ctx, prefs);
  ASSERT_EQ(sectionIds(s), (std::vector<std::string>{"This Week", "Next Week"}));
  EXPECT_EQ(s.sections[0].rows.at(0).id, saturday->id());
  EXPECT_EQ(s.sections[1].rows.at(0).id, monday->id());
  EXPECT_EQ(s.sections[1].date, at(2026, 3, 16));
}

// Calls recurringRow on an entry that was never inserted and has no category, note or currency, so
// the row must fill in its own icon, label and currency code.
TEST_F(Recurrings, RowWithoutCategoryFallsBack) {
  auto e = Entry::create();
  e->setAmount(3);
  e->setRecurring("weekly");
  e->setDate(at(2026, 3, 20, 9));
  EntryRow r = recurringRow(*e);
  EXPECT_EQ(r.icon, "🪧");
  EXPECT_EQ(r.label, "Undefined");
  EXPECT_EQ(r.currencyCode, "USD");
  EXPECT_EQ(r.number, 3);
  EXPECT_EQ(r.id, e->id());
}

}  // namespace
}  // namespace brellow
