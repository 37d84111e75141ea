/*
 * Drives the budget pages through in-process requests and checks the markup that comes back, the
 * session's view model and the records in the store. Amounts are prepared through ctx and saved
 * before the request that reads them. Opening a sheet starts a draft, amount posts change that
 * draft, Done writes it to the store, and Cancel drops it. The last two tests do without the web
 * app: one calls the field's parser and formatter directly, the other renders a template from a
 * view model whose cloud import never ends.
 */
#include <gtest/gtest.h>

#include "records/queries.h"
#include "screens/budget_page.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

// Used by the import test alone, which loads the templates itself. BRELLOW_WEB_SOURCE has to be
// defined by the build.
const std::filesystem::path kTemplates = std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates";

using test::has;

// The web app in-process with two expense categories (one with a name that needs escaping) and
// an income category.
class BudgetScreenTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  // Category ids as text, the form in which the requests post them. They are filled at the end of
  // SetUp.
  std::string food, snacks, salary;

  // Records are saved before start() and the ids are read after it, because ids taken earlier
  // would no longer match. The final assignment puts every category that is neither Food nor
  // Salary into snacks, so a fourth category here would overwrite that id.
  void SetUp() override {
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    make.addCategory("Food", "expense", {.icon = "🍔"});
    make.addCategory("Snacks <b>", "expense", {.icon = "🍪", .order = 1});
    make.addCategory("Salary", "income");
    ctx.save();
    htmx = true;
    start(*store, prefStore, "/");
    // The start sequence gives the categories new ids.
    for (const Category* c : fetchCategories(ctx))
      (c->name() == "Food" ? food : c->name() == "Salary" ? salary : snacks) = c->id().toString();
  }

  // Amounts of all stored Budget records. An empty result means no record exists, which is
  // different from a record with amount 0, and a second element would reveal a duplicate budget.
  std::vector<double> budgets() {
    std::vector<double> out;
    for (const Budget* b : ctx.fetch<Budget>({})) out.push_back(b->amount());
    return out;
  }
  // Parses and dereferences without checks, so id must be one of the three set up above. nullopt
  // means the category has no budget.
  std::optional<double> categoryBudget(const std::string& id) { return fetchCategory(ctx, *Uuid::parse(id))->budget(); }
};

// Each page request sets showFAB on the session's model, so the flag is read right after the
// request it belongs to. The path answers GET only, hence 405 for a POST.
TEST_F(BudgetScreenTest, WithoutBudgetTheScreenOffersCreateBudgetAndHidesTheFloatingBar) {
  EXPECT_TRUE(has(handle("GET", "/").body, "href=\"/budget\" role=\"menuitem\""));
  EXPECT_TRUE(model().showFAB());
  WebResponse page = handle("GET", "/budget");
  ASSERT_EQ(page.status, 200);
  EXPECT_FALSE(model().showFAB());
  EXPECT_TRUE(has(page.body, "No Budget Yet"));
  EXPECT_TRUE(has(page.body, "Create a budget to track your spending"));
  EXPECT_TRUE(has(page.body, "hx-post=\"/budget/create\""));
  EXPECT_FALSE(has(page.body, "Category Budgets"));
  EXPECT_EQ(handle("POST", "/budget").status, 405);
  // The home screen brings the bar back.
  handle("GET", "/");
  EXPECT_TRUE(model().showFAB());
}

// Of 1000, Food takes 300 and Snacks 200, which leaves $500.00; the assigned and the remaining
// share are both 50%.
TEST_F(BudgetScreenTest, TheScreenShowsTheAllocationAndEveryExpenseCategory) {
  test::RecordMaker make(ctx);
  make.addBudget(1000);
  fetchCategory(ctx, *Uuid::parse(food))->setBudget(300);
  fetchCategory(ctx, *Uuid::parse(snacks))->setBudget(200);
  ctx.save();
  const std::string body = handle("GET", "/fragments/budget").body;
  EXPECT_TRUE(has(body, "$500.00 budget left")) << body;
  EXPECT_TRUE(has(body, "Budget: $1,000.00. Assign to categories for detailed tracking."));
  EXPECT_TRUE(has(body, "aria-label=\"50% of the budget\""));
  EXPECT_TRUE(has(body, "Snacks &lt;b&gt;"));
  EXPECT_FALSE(has(body, "Snacks <b>"));
  EXPECT_FALSE(has(body, "Salary"));
  EXPECT_FALSE(has(body, "/budget/create"));
  // Food comes first because Snacks was made with order 1. A missing "Food" also fails here, since
  // npos is larger than any position.
  EXPECT_LT(body.find("Food"), body.find("Snacks"));

  // "Remove Budget" only where there is a budget to remove.
  fetchCategory(ctx, *Uuid::parse(snacks))->setBudget(std::nullopt);
  ctx.save();
  const std::string one = handle("GET", "/fragments/budget").body;
  EXPECT_TRUE(has(one, "aria-label=\"Actions for Food\""));
  EXPECT_FALSE(has(one, "Actions for Snacks"));
  // Only Food's 300 is still assigned: 1000 - 300 = 700.
  EXPECT_TRUE(has(one, "$700.00 budget left"));
}

// Done is offered while the field has focus or while the typed amount differs from the stored one.
// The posts below go through these conditions one at a time.
TEST_F(BudgetScreenTest, CreateTypeDoneStoresTheBudgetAndDoneFollowsFocusAndChange) {
  WebResponse opened = handle("POST", "/budget/create");
  ASSERT_EQ(opened.status, 200);
  ASSERT_TRUE(model().sheet());
  EXPECT_TRUE(std::holds_alternative<ContentSheet::BudgetCase>(model().sheet()->value));
  EXPECT_TRUE(has(opened.body, "placeholder=\"Amount\""));
  EXPECT_TRUE(has(opened.body, ">Cancel</button>"));
  EXPECT_FALSE(has(opened.body, ">Done</button>"));

  EXPECT_TRUE(has(handle("POST", "/budget/amount", {{"focused", "1"}}).body, ">Done</button>"));
  EXPECT_FALSE(has(handle("POST", "/budget/amount", {{"focused", "0"}}).body, ">Done</button>"));
  // No focus this time: the change from nothing to 1000 is enough to show the button.
  EXPECT_TRUE(has(handle("POST", "/budget/amount", {{"amount", "1000"}, {"focused", "0"}}).body, ">Done</button>"));
  // Amount posts touch the draft only, so there is still no record.
  EXPECT_TRUE(budgets().empty());

  WebResponse done = handle("POST", "/budget/done", {{"amount", "1000"}});
  ASSERT_EQ(done.status, 200);
  EXPECT_EQ(budgets(), std::vector<double>{1000});
  // After the write the draft equals the stored amount and nothing has focus, so there is nothing
  // left to confirm.
  EXPECT_FALSE(has(done.body, ">Done</button>"));
  EXPECT_TRUE(has(done.body, "value=\"1000\""));
  // The sheet stays open until Cancel, and a second Done changes the same budget.
  handle("POST", "/budget/done", {{"amount", "1200,5"}});
  // The comma is read as a decimal mark. One element in the vector shows that the record was
  // updated and no second one inserted.
  EXPECT_EQ(budgets(), std::vector<double>{1200.5});
  handle("POST", "/budget/cancel");
  EXPECT_FALSE(model().sheet());
}

// An empty field reads as 0, and Done on a new budget of 0 succeeds without creating a record.
TEST_F(BudgetScreenTest, ANewBudgetLeftAtZeroIsNeverStoredAndCancelWritesNothing) {
  EXPECT_EQ(handle("POST", "/budget/create").status, 200);
  EXPECT_EQ(handle("POST", "/budget/done", {{"amount", ""}}).status, 200);
  EXPECT_TRUE(budgets().empty());
  handle("POST", "/budget/cancel");

  test::RecordMaker(ctx).addBudget(400);
  ctx.save();
  // Opening an existing budget fills the field with the plain stored number, without currency sign
  // or grouping.
  EXPECT_TRUE(has(handle("POST", "/budget/open").body, "value=\"400\""));
  // 900 differs from the stored 400, so Done appears although no focus is posted. The cancel that
  // follows must leave 400 in the store.
  EXPECT_TRUE(has(handle("POST", "/budget/amount", {{"amount", "900"}}).body, ">Done</button>"));
  EXPECT_TRUE(model().sheet());
  handle("POST", "/budget/cancel");
  EXPECT_FALSE(model().sheet());
  EXPECT_EQ(budgets(), std::vector<double>{400});
}

// The editor counts the typed amount in place of the category's stored one. With a budget of 150,
// a stored 100 leaves 50, typing 120 leaves 30, and typing 200 goes 50 over.
TEST_F(BudgetScreenTest, TheCategoryEditorShowsWhatStaysUnallocatedAndZeroRemovesTheBudget) {
  test::RecordMaker(ctx).addBudget(150);
  fetchCategory(ctx, *Uuid::parse(food))->setBudget(100);
  ctx.save();
  // An income category is refused just like an id that doesn't parse, and neither opens a sheet.
  EXPECT_EQ(handle("POST", "/budget/category", {{"id", salary}}).status, 400);
  EXPECT_EQ(handle("POST", "/budget/category", {{"id", "nonsense"}}).status, 400);
  EXPECT_FALSE(model().sheet());

  WebResponse opened = handle("POST", "/budget/category", {{"id", food}});
  EXPECT_TRUE(has(opened.body, "🍔")) << opened.body;
  EXPECT_TRUE(has(opened.body, "value=\"100\""));
  EXPECT_TRUE(has(opened.body, "$50.00 budget left"));
  EXPECT_TRUE(has(handle("POST", "/budget/amount", {{"amount", "120"}}).body, "$30.00 budget left"));
  EXPECT_TRUE(has(handle("POST", "/budget/amount", {{"amount", "200"}}).body, "$50.00 over budget"));
  // Typing 120 and 200 changed the draft only; the category keeps its 100 until Done.
  EXPECT_EQ(categoryBudget(food), 100);

  // Zero is stored as no budget at all, not as a budget of 0.
  handle("POST", "/budget/done", {{"amount", "0"}});
  EXPECT_EQ(categoryBudget(food), std::nullopt);
}

TEST_F(BudgetScreenTest, RefusedInputSaysWhyAndChangesNothing) {
  EXPECT_EQ(handle("POST", "/budget/amount", {{"amount", "5"}}).status, 400);  // nothing open
  EXPECT_EQ(handle("POST", "/budget/open").status, 400);                       // no budget yet
  handle("POST", "/budget/create");
  // Puts 7 into the draft. The last step of the test depends on the refused posts leaving it
  // there.
  handle("POST", "/budget/amount", {{"amount", "7"}});
  struct Case {
    const char* field;
    std::string value;
    const char* message;
  };
  // Each case posts a single field. 1234567890123 has 13 characters, one over the limit of 12,
  // while 200 nines run into a different length check with its own message.
  for (const Case& c : std::vector<Case>{{"amount", "12.345", "at most 2 digits after the decimal mark"},
                                         {"amount", "1.2.3", "digits with at most one decimal mark"},
                                         {"amount", "abc", "digits with at most one decimal mark"},
                                         {"amount", "-5", "digits with at most one decimal mark"},
                                         {"amount", "1234567890123", "at most 12 characters"},
                                         {"amount", std::string(200, '9'), "The amount is too long."},
                                         {"focused", "yes", "The field is either focused or not."}}) {
    WebResponse r = handle("POST", "/budget/done", {{c.field, c.value}});
    EXPECT_EQ(r.status, 400) << c.value;
    EXPECT_TRUE(has(r.body, c.message)) << r.body;
  }
  EXPECT_TRUE(budgets().empty());
  // Done without an amount saves the draft as it stands. Storing 7 proves that none of the refused
  // values replaced it.
  handle("POST", "/budget/done");
  EXPECT_EQ(budgets(), std::vector<double>{7});
}

// Removing one category's budget returns its share: 500 - 100 - 50 becomes 500 - 100 = 400.
// Deleting the main budget also clears the categories' amounts, which would otherwise refer to a
// total that is gone.
TEST_F(BudgetScreenTest, DeletingTheBudgetTakesTheCategoryBudgetsAndRemoveTakesOne) {
  test::RecordMaker(ctx).addBudget(500);
  fetchCategory(ctx, *Uuid::parse(food))->setBudget(100);
  fetchCategory(ctx, *Uuid::parse(snacks))->setBudget(50);
  ctx.save();

  WebResponse removed = handle("POST", "/budget/remove", {{"id", snacks}});
  EXPECT_EQ(categoryBudget(snacks), std::nullopt);
  EXPECT_EQ(categoryBudget(food), 100);
  EXPECT_TRUE(has(removed.body, "$400.00 budget left"));
  EXPECT_EQ(handle("POST", "/budget/remove", {{"id", salary}}).status, 400);

  WebResponse page = handle("GET", "/budget");
  // The question is already part of the page, so no extra request is needed to ask it.
  EXPECT_TRUE(has(page.body, "Do you want to delete the budget?"));
  WebResponse deleted = handle("POST", "/budget/delete");
  EXPECT_TRUE(budgets().empty());
  EXPECT_EQ(categoryBudget(food), std::nullopt);
  EXPECT_TRUE(has(deleted.body, "No Budget Yet"));
}

// readBudgetField yields a variant that holds a double when the text is accepted. budgetFieldText
// goes the other way, and the two have to agree on what an empty field means.
TEST(BudgetFieldTest, ReadsTypedTextAndShowsAmountsAsTheFieldHoldsThem) {
  struct Case {
    std::string typed;
    bool coins;
    double value;
  };
  // Spaces around the number are ignored and both decimal marks work. With coins off, 12.5 rounds
  // up to 13. Exact comparison is fine because 12, 12.5 and 13 have exact binary values.
  for (const Case& c : std::vector<Case>{
           {"", true, 0}, {" 12 ", true, 12}, {"12.5", true, 12.5}, {"12,5", true, 12.5}, {"12.5", false, 13}}) {
    auto read = readBudgetField(c.typed, c.coins);
    ASSERT_TRUE(std::holds_alternative<double>(read)) << c.typed;
    EXPECT_EQ(std::get<double>(read), c.value) << c.typed;
  }
  // Zero is shown as an empty field, matching the empty text that reads as 0.
  EXPECT_EQ(budgetFieldText(0, true), "");
  EXPECT_EQ(budgetFieldText(1000, true), "1000");
  EXPECT_EQ(budgetFieldText(12.5, true), "12.5");
  EXPECT_EQ(budgetFieldText(12.5, false), "13");
}

// A cloud import that is always running.
class ImportingCloud final : public CloudSync {
 public:
  // The handlers are dropped and no observer is ever called, so a view model using this class
  // never hears of an import ending.
  void setHandlers(std::function<void()>, std::function<void()>) override {}
  bool isImporting() const override { return true; }
  int observeImporting(ImportingObserver) override { return 0; }
  void unobserveImporting(int) override {}
};

// The store has no budget, which would normally bring up the create offer; the running import has
// to take precedence over it.
TEST(BudgetSyncingTest, WhileACloudImportRunsTheScreenWaitsAndOffersNoCreateBudget) {
  test::StoreSetup s;
  ManualRuntime runtime;
  // The store and the runtime are declared before the view model and are therefore destroyed after
  // it. The view model takes ownership of the cloud object.
  AppViewModel vm({.container = *s.store,
                   .preferences = s.prefStore,
                   .runtime = runtime,
                   .cloudKit = std::make_unique<ImportingCloud>()});
  const std::string body = Templates::load(kTemplates).render("budget-content", budgetContentData(vm));
  EXPECT_TRUE(has(body, "Syncing from Cloud"));
  EXPECT_FALSE(has(body, "No Budget Yet"));
  EXPECT_FALSE(has(body, "Create Budget"));
}

}  // namespace
}  // namespace brellow::web
