/*
 * Checks the budget calculations, the budget screen's summary, the budget editor and the deletion
 * of budgets against a store on disk. The usual path is to add records to the fixture's ctx, save
 * them, call a budget function with ctx, and compare what it returns. Where a write matters, the
 * result is read again through a second context from the same store, so that a change left only in
 * ctx's memory would not pass. The failure tests plant SQLite triggers in the database file to
 * make a save fail, then check the log line and the stored values.
 */
#include "editing/budgets.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "records/queries.h"
#include "support/ledger.h"

namespace brellow {
namespace {

class Budgets : public test::Ledger {
 protected:
  // Reads through a new context, which replaces the one from the previous helper call. The list
  // should be used before either helper is called again.
  std::vector<Budget*> storedBudgets() {
    fresh = store->newContext();
    return fresh->fetch<Budget>();
  }
  // Finds the category by its id, because the new context has its own instance of the record. The
  // category must already be saved: the lookup's result is dereferenced without a check.
  std::optional<double> storedBudgetOf(const Category* c) {
    fresh = store->newContext();
    return fetchCategory(*fresh, c->id())->budget();
  }
  // A member and not a local, so that the context behind the returned pointers is still there when
  // a test reads them.
  std::unique_ptr<Context> fresh;
};

// Collects the log lines of a scope.
class LogCapture {
 public:
  // The sink refers to this object, so the object has to stay where it is for as long as the sink
  // is set.
  LogCapture() {
    setLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  // Unhooks the sink while lines still exists, as members are destroyed after this body has run.
  // Otherwise a later log line would be written to a dead vector.
  ~LogCapture() { setLogSink(nullptr); }
  std::vector<std::string> lines;
};

// The figures need the current month to be March 2025. Of the four entries only the 40 counts: the
// 25 is on an inactive account, and the two tens are dated just outside the month, on 28 February
// and 1 April. That leaves 100 - 40 = 60 and a progress of 40 / 100 = 0.4.
TEST_F(Budgets, MonthSpentCountsThisMonthOnActiveAccountsConverted) {
  Currency* usd = addCurrency("USD", 1, true);
  Currency* eur = addCurrency("EUR", 0.8);
  Account* active = addAccount("Cash", usd, 0);
  Account* inactive = addAccount("Old", usd, 0, {.isActive = false});
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 100});
  addEntry(40, test::day(2025, 3, 2), {.category = food, .account = active, .currency = usd});
  addEntry(25, test::day(2025, 3, 3), {.category = food, .account = inactive, .currency = usd});
  addEntry(10, test::day(2025, 2, 28), {.category = food, .account = active, .currency = usd});
  // Has no account, which does not exclude an entry, as the euro entry further down shows. The
  // date alone has to keep this one out.
  addEntry(10, test::day(2025, 4, 1), {.category = food, .currency = usd});
  ctx.save();

  EXPECT_EQ(monthSpent(*food, usd), 40);
  EXPECT_EQ(budgetLeft(*food, usd), 60);
  EXPECT_DOUBLE_EQ(*budgetProgress(*food, usd), 0.4);

  // Rates are units per dollar, so 8 EUR is 8 / 0.8 = 10 USD and the sum becomes 50. Nothing is
  // saved after this line, so the sum must also see entries that are still pending in the context.
  addEntry(8, test::day(2025, 3, 4), {.category = food, .currency = eur});  // no account counts, converted
  EXPECT_DOUBLE_EQ(monthSpent(*food, usd), 50);

  // Absent, zero and negative budgets all count as no budget: both functions return an empty
  // optional and do not divide by the value.
  for (std::optional<double> none : {std::optional<double>(), std::optional<double>(0), std::optional<double>(-5)}) {
    food->setBudget(none);
    EXPECT_FALSE(budgetLeft(*food, usd));
    EXPECT_FALSE(budgetProgress(*food, usd));
  }
  // A category that is not in a store has spent nothing.
  EXPECT_EQ(monthSpent(*Category::create(), usd), 0);
}

TEST_F(Budgets, TheScreenComparesTheMonthlyBudgetWithTheCategoryBudgets) {
  addCurrency("USD", 1, true);
  addBudget(1000);
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 300, .order = 1});
  // Given no order, yet expected in the first row, so the default sorts before 1.
  addCategory("Rent", "expense", {.color = "blue", .budget = 200});
  addCategory("Fun", "expense", {.color = "green", .order = 2});
  addCategory("Salary", "income", {.color = "green", .budget = 900});  // not an expense: never allocated
  ctx.save();

  auto s = buildBudgetSummary(ctx, prefs);
  ASSERT_NE(s.budget, nullptr);
  // 300 for Food plus 200 for Rent. Fun has no budget and adds nothing, and Salary's 900 is left
  // out as income. 1000 - 500 then remains, and the progress is 500 / 1000.
  EXPECT_EQ(s.allocated, 500);
  EXPECT_EQ(s.budgetRemaining, 500);
  EXPECT_EQ(s.progress, 0.5);
  EXPECT_EQ(s.status, "$500.00 budget left");  // the screens show cents unless told not to
  EXPECT_EQ(s.footer, "Budget: $1,000.00. Assign to categories for detailed tracking.");
  ASSERT_EQ(s.categoryRows.size(), 3u);
  EXPECT_EQ(s.categoryRows[0].label, "Rent");
  EXPECT_EQ(s.categoryRows[0].value, "$200.00");
  EXPECT_EQ(s.categoryRows[1].id, food->id());
  // Fun has no budget but still gets a row, with an empty value in place of "$0.00".
  EXPECT_FALSE(s.categoryRows[2].value);
  EXPECT_FALSE(s.categoryRows[0].budget);
  EXPECT_FALSE(s.categoryRows[0].color);

  // The texts are formatted while the summary is built, so a changed preference shows only in a
  // newly built one.
  prefs.setDisplayCoins(false);
  EXPECT_EQ(buildBudgetSummary(ctx, prefs).status, "$500 budget left");
}

// A category budget is a share of the monthly budget: without one there is nothing to edit.
TEST_F(Budgets, ACategoryBudgetNeedsTheMonthlyBudgetAndStartsFromWhatItLeaves) {
  addCurrency("USD", 1, true);
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 300});
  ctx.save();
  EXPECT_FALSE(categoryBudgetMode(ctx, prefs, food->id()));
  addBudget(1000);
  ctx.save();
  auto mode = categoryBudgetMode(ctx, prefs, food->id());
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->category, food->id());
  // 1000 - 300: the category's own present budget is already taken off. The editor's footer has to
  // add it back before it subtracts the typed amount.
  EXPECT_EQ(mode->budgetRemaining, 700);
}

TEST_F(Budgets, StatusTextsForEveryBalanceOfAllocation) {
  // The sign of amount - allocated picks the text, and the difference is printed without its sign:
  // 1000 - 1050 gives "$50.00 over budget". A budget of 0 with nothing allocated counts as
  // complete, not as missing.
  const struct {
    double amount, allocated;
    const char* status;
  } cases[] = {
      {1000, 500, "$500.00 budget left"}, {1000, 1000, "Budget complete"}, {1000, 1050, "$50.00 over budget"},
      {0, 0, "Budget complete"},          {0, 20, "$20.00 over budget"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(budgetStatusText(c.amount, c.allocated, nullptr, true), c.status) << c.amount << " " << c.allocated;
}

TEST_F(Budgets, NoBudgetMeansTheEmptyStateAndNoProgress) {
  addCategory("Food", "expense", {.color = "red", .budget = 300});
  ctx.save();
  auto s = buildBudgetSummary(ctx, prefs);
  EXPECT_EQ(s.budget, nullptr);
  EXPECT_EQ(s.progress, 0);
  EXPECT_TRUE(s.status.empty());

  // A stored budget of 0 differs from no budget: the record is there and the remainder is worked
  // out as 0 - 300, but the progress stays 0.
  addBudget(0);
  ctx.save();
  s = buildBudgetSummary(ctx, prefs);
  EXPECT_EQ(s.progress, 0) << "no division by a budget of 0";
  EXPECT_EQ(s.budgetRemaining, -300);
}

TEST_F(Budgets, ANewBudgetLeftAtZeroIsNeverInserted) {
  auto editor = openBudgetEditor(ctx, newBudgetMode());
  EXPECT_EQ(editor.budgetAmount, 0);
  EXPECT_FALSE(showsDone(editor));
  // Focus alone is enough to show the Done button, even while the amount still equals the
  // original.
  editor.focused = true;
  EXPECT_TRUE(showsDone(editor));
  // Reports success although nothing is written: a new budget of 0 is skipped, and the context
  // must not keep a pending insert that a later save would write.
  EXPECT_TRUE(budgetEditorDone(ctx, editor));
  EXPECT_FALSE(editor.focused);
  EXPECT_TRUE(storedBudgets().empty());
  EXPECT_FALSE(ctx.hasChanges());

  // The same editor goes on after the skipped save. 750 differs from the original 0, so Done shows
  // without focus, and this time the record is inserted.
  editor.budgetAmount = 750;
  EXPECT_TRUE(showsDone(editor));
  EXPECT_TRUE(budgetEditorDone(ctx, editor));
  EXPECT_FALSE(showsDone(editor)) << "the typed amount is the new original";
  auto stored = storedBudgets();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->amount(), 750);
  // The monthly budget has no larger budget to be compared with, so its editor has no footer.
  EXPECT_FALSE(budgetEditorFooter(ctx, editor, nullptr, true));
}

// Zero is treated differently here from a new budget: the record exists already, so it is updated
// to 0 and neither skipped nor deleted.
TEST_F(Budgets, EditingTheStoredMonthlyBudget) {
  Budget* budget = addBudget(400);
  ctx.save();
  auto editor = openBudgetEditor(ctx, MonthlyBudgetMode{budget->storeKey()});
  EXPECT_EQ(editor.originalAmount, 400);
  editor.budgetAmount = 0;  // a stored budget may be set to 0
  EXPECT_TRUE(budgetEditorDone(ctx, editor));
  auto stored = storedBudgets();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->amount(), 0);
}

TEST_F(Budgets, ACategoryBudgetTypedAsZeroIsStoredAsNone) {
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 100});
  Category* fun = addCategory("Fun", "expense", {.color = "green"});
  ctx.save();

  // The rows build on each other, as each saves to the same two categories: Food goes from 100 to
  // 150 to none, Fun from none to none to 80. The check after the loop relies on Fun being left at
  // 80.
  const struct {
    Category* category;
    double typed;
    std::optional<double> stored;
  } cases[] = {
      {food, 150, 150},
      {food, 0, std::nullopt},
      {fun, 0, std::nullopt},
      {fun, 80, 80},
  };
  for (const auto& c : cases) {
    // The remaining amount is given as 0, and raising Food from 100 to 150 still saves: going over
    // the monthly budget is shown, not refused.
    auto editor = openBudgetEditor(ctx, CategoryBudgetMode{c.category->id(), 0});
    editor.budgetAmount = c.typed;
    EXPECT_TRUE(budgetEditorDone(ctx, editor));
    EXPECT_EQ(storedBudgetOf(c.category), c.stored) << c.category->name() << " " << c.typed;
  }
  EXPECT_EQ(openBudgetEditor(ctx, CategoryBudgetMode{fun->id(), 0}).budgetAmount, 80);
}

TEST_F(Budgets, TheCategoryEditorFooterShowsWhatStaysUnallocated) {
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 100});
  ctx.save();
  auto editor = openBudgetEditor(ctx, CategoryBudgetMode{food->id(), 50});
  // The footer shows remaining + original - typed. With 50 and 100 that is 30 for 120, 0 for 150
  // and -50 for 200. An exact fit reads "$0.00 budget left", unlike the summary's "Budget
  // complete".
  const struct {
    double typed;
    const char* footer;
  } cases[] = {{120, "$30.00 budget left"}, {150, "$0.00 budget left"}, {200, "$50.00 over budget"}};
  for (const auto& c : cases) {
    editor.budgetAmount = c.typed;
    EXPECT_EQ(budgetEditorFooter(ctx, editor, nullptr, true), c.footer);
  }
}

TEST_F(Budgets, AFailedSaveIsLoggedAndTheEditorCarriesOn) {
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 100});
  ctx.save();
  // Makes SQLite abort each later UPDATE on Category, so the save itself fails and not a check
  // that comes before it.
  test::execOnFile(dir / "store.sqlite",
                   "CREATE TRIGGER refuse BEFORE UPDATE ON Category BEGIN SELECT RAISE(ABORT, 'refused'); END");
  LogCapture log;
  auto editor = openBudgetEditor(ctx, CategoryBudgetMode{food->id(), 0});
  editor.budgetAmount = 60;
  EXPECT_FALSE(budgetEditorDone(ctx, editor));
  // The typed amount becomes the editor's original even after a failed save, while the file keeps
  // 100.
  EXPECT_EQ(editor.originalAmount, 60);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("Failed to save budget: ", 0), 0u) << log.lines[0];
  EXPECT_EQ(storedBudgetOf(food), 100);

  // The trigger is still in place, so the removal fails too, under a log prefix of its own.
  EXPECT_FALSE(removeCategoryBudget(ctx, *food));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].rfind("Failed to remove category budget: ", 0), 0u) << log.lines[1];
}

// Category budgets are shares of the monthly one, so they go with it. The categories themselves
// must survive, since storedBudgetOf dereferences them.
TEST_F(Budgets, DeletingTheMonthlyBudgetClearsEveryCategoryBudget) {
  Budget* budget = addBudget(1000);
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 300});
  Category* rent = addCategory("Rent", "expense", {.color = "blue", .budget = 200});
  ctx.save();

  EXPECT_TRUE(deleteMonthlyBudget(ctx, *budget));
  EXPECT_TRUE(storedBudgets().empty());
  EXPECT_FALSE(storedBudgetOf(food));
  EXPECT_FALSE(storedBudgetOf(rent));
}

// The trigger refuses only the DELETE on Budget, yet Food must keep its 300 in the file. Clearing
// the category budgets and deleting the monthly one therefore have to succeed or fail as one save.
TEST_F(Budgets, AFailedDeleteIsLoggedAndKeepsTheStoreAsItWas) {
  Budget* budget = addBudget(1000);
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 300});
  ctx.save();
  test::execOnFile(dir / "store.sqlite",
                   "CREATE TRIGGER refuse BEFORE DELETE ON Budget BEGIN SELECT RAISE(ABORT, 'refused'); END");
  LogCapture log;
  EXPECT_FALSE(deleteMonthlyBudget(ctx, *budget));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("Failed to delete budget: ", 0), 0u);
  EXPECT_EQ(storedBudgets().size(), 1u);
  EXPECT_EQ(storedBudgetOf(food), 300);
}

// Works without a monthly budget in the store, and leaves the other category's budget alone.
TEST_F(Budgets, RemovingOneCategoryBudget) {
  Category* food = addCategory("Food", "expense", {.color = "red", .budget = 300});
  Category* rent = addCategory("Rent", "expense", {.color = "blue", .budget = 200});
  ctx.save();
  EXPECT_TRUE(removeCategoryBudget(ctx, *food));
  EXPECT_FALSE(storedBudgetOf(food));
  EXPECT_EQ(storedBudgetOf(rent), 200);
}

}  // namespace
}  // namespace brellow
