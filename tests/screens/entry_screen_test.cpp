/*
 * Covers the transaction sheet from its small helpers up to its requests. The date text, the pie
 * path and the budget preview are called directly with fixed dates and amounts. The route tests
 * then open a session on a seeded store and post to it: opening a sheet creates an entry state in
 * the session's model, key and field posts change that state, and save writes it to the store.
 * Checks compare the answer, the model and the store, the last through a new context.
 */
#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "platform/manual_runtime.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "screens/entry_texts.h"
#include "screens/mini_pie.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "sync/local_only_cloud.h"

namespace brellow::web {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kWeb = BRELLOW_WEB_SOURCE;

// Local time, noon by default. The optional is dereferenced unchecked, so the arguments must form
// a real date.
Date at(int y, int m, int d, int h = 12) { return *localDate(y, m, d, h); }

// The text depends on calendar days, not on elapsed hours. Now is June 15, 10:00: 23:00 that day
// is still "Today", and 1:00 on June 14 is "Yesterday" although 33 hours back. Only earlier years
// show their number; March 2 of 2027 appears without it.
TEST(EntryDateTextTest, TodayYesterdayThisYearEarlierAndLaterYears) {
  test::PinnedClock clock{at(2026, 6, 15, 10)};
  struct Case {
    Date date;
    const char* text;
  } cases[] = {
      {at(2026, 6, 15, 23), "Today"},   {at(2026, 6, 14, 1), "Yesterday"},      {at(2026, 6, 13), "June 13"},
      {at(2026, 1, 1, 0), "January 1"}, {at(2025, 12, 31, 23), "Dec 31, 2025"}, {at(2027, 3, 2), "March 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(entryDateText(c.date), c.text);
}

// In a circle of radius 10 the centre is 10,10 and the top 10,0. A quarter ends at 20,10 and three
// quarters at 0,10, the latter with the large-arc flag set. Shares above 1 give a full circle,
// built from two half arcs because an SVG arc that ends where it starts draws nothing.
TEST(MiniPieTest, SectorsFromTwelveOClockClockwise) {
  EXPECT_EQ(pieSectorPath(0, 10), "");
  EXPECT_EQ(pieSectorPath(0.25, 10), "M10 10L10 0A10 10 0 0 1 20 10Z");
  EXPECT_EQ(pieSectorPath(0.75, 10), "M10 10L10 0A10 10 0 1 1 0 10Z");
  EXPECT_EQ(pieSectorPath(1.2, 10), "M10 0A10 10 0 1 1 10 20A10 10 0 1 1 10 0Z");
}

// The budget preview of the category selector: a category with a budget of 100 and 70 spent
// this month (one of it on an inactive account, which counts here).
class BudgetPreviewTest : public ::testing::Test, public test::StoreSetup {
 protected:
  test::PinnedClock clock{at(2026, 6, 15)};
  // Members are initialised in the order of declaration, so make has to stand before usd and food,
  // whose initialisers call it.
  test::RecordMaker make{ctx};
  Currency* usd = make.addCurrency("USD", 1, true, true);
  Category* food = make.addCategory("Food", "expense", {.budget = 100});
  EntryState state;

  void SetUp() override {
    Account* old = make.addAccount("Old", usd, 0, {.isActive = false});
    make.addEntry(50, at(2026, 6, 2), {.category = food, .currency = usd});
    make.addEntry(20, at(2026, 6, 3), {.category = food, .account = old, .currency = usd});
    make.addEntry(500, at(2026, 5, 30), {.category = food, .currency = usd});  // last month
    ctx.save();
    state.expenseCategory = food->id();
    state.currency = "USD";
  }
};

TEST_F(BudgetPreviewTest, TheTypedAmountCountsTowardsTheMonth) {
  struct Case {
    const char* typed;
    double share;
    const char* subtitle;
  } cases[] = {{"20", 0.9, "$10.00 left"}, {"50", 1.2, "$20.00 over"}, {"30", 1.0, "$0.00 left"}};
  for (const auto& c : cases) {
    state.amount = c.typed;
    auto preview = budgetPreview(ctx, state, true);
    ASSERT_TRUE(preview) << c.typed;
    // Compared with a tolerance, since shares such as 0.9 have no exact binary form.
    EXPECT_NEAR(preview->share, c.share, 1e-9) << c.typed;
    EXPECT_EQ(preview->subtitle, c.subtitle) << c.typed;
  }
}

TEST_F(BudgetPreviewTest, NoneForATransferOrACategoryWithoutBudget) {
  state.amount = "20";
  state.type = EntryType::transfer;
  EXPECT_FALSE(budgetPreview(ctx, state, true));
  // Back to an expense, so that from here on only the missing budget can explain an empty preview.
  state.type = EntryType::expense;
  food->setBudget(std::nullopt);
  EXPECT_FALSE(budgetPreview(ctx, state, true));
  // A budget of 0 counts as none; a share of zero would have no meaning.
  food->setBudget(0);
  EXPECT_FALSE(budgetPreview(ctx, state, true));
}

// The entry sheet's posts, handled in process on a runtime whose time the test moves.
class EntryRoutesTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  LocalOnlyCloud cloud;
  Settings settings;
  // Declared after the runtime, cloud and settings it is built with, so it is destroyed before
  // them.
  std::unique_ptr<WebApp> app;
  std::string sessionId;

  // Seeds the store, creates the app and sends one plain request to get a session. All later posts
  // use the id from that answer.
  void SetUp() override {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    prefs.setUseAccounts(true);
    app = std::make_unique<WebApp>(WebApp::Dependencies{*store, prefStore, runtime, settings,
                                                        Templates::load(kWeb / "templates"), cloud, std::nullopt});
    WebResponse root = app->handle(WebRequest{});
    // The id is the text between the first '=' and the first ';' of the cookie. Without a ';' the
    // count becomes huge and substr takes the rest.
    for (const auto& [k, v] : root.headers)
      if (k == "Set-Cookie") sessionId = v.substr(v.find('=') + 1, v.find(';') - v.find('=') - 1);
    ASSERT_FALSE(sessionId.empty());
  }

  // Finds the session anew on each call and dereferences it unchecked, so the session must still
  // exist.
  AppViewModel& vm() { return *app->sessions().find(sessionId, now())->model; }

  WebResponse post(const std::string& path, std::map<std::string, std::string> params = {}) {
    WebRequest r;
    r.method = "POST";
    r.path = path;
    r.params = std::move(params);
    r.sessionId = sessionId;
    r.htmx = true;
    return app->handle(r);
  }
};

TEST_F(EntryRoutesTest, BadInputIsRefusedReadablyAndChangesNothing) {
  ASSERT_EQ(post("/entry/new").status, 200);
  ASSERT_EQ(post("/entry/key", {{"key", "4"}}).status, 200);
  // A copy, not a reference, so it keeps the state with the digit 4 typed while the refused posts
  // run.
  const EntryState before = vm().entry();
  const auto sheet = vm().sheet();
  // Random ids are well formed but match no record, which separates "no such" from "not a".
  // 1850-01-01 is a real date before the lower limit, 1001 characters are one too many, and the
  // byte FF cannot occur in UTF-8.
  struct Case {
    const char* path;
    std::map<std::string, std::string> params;
    const char* message;
  } cases[] = {
      {"/entry/open", {{"id", "not-a-uuid"}}, "not a transaction"},
      {"/entry/open", {{"id", Uuid::random().toString()}}, "no such transaction"},
      {"/entry/key", {{"key", "x"}}, "not a key"},
      {"/entry/amount", {{"text", "1.234"}}, "at most 2 digits"},
      {"/entry/amount", {{"text", "12a"}}, "digits"},
      {"/entry/date", {{"date", "2024-13-45"}}, "year, month and day"},
      {"/entry/date", {{"date", "1850-01-01"}}, "1900"},
      {"/entry/note", {{"text", std::string(1001, 'n')}}, "1000"},
      {"/entry/note", {{"text", "bad \xFF"}}, "UTF-8"},
      {"/entry/category", {{"id", Uuid::random().toString()}, {"type", "expense"}}, "cannot be chosen"},
      {"/entry/currency", {{"code", "XYZ"}}, "selected currencies"},
  };
  for (const auto& c : cases) {
    WebResponse r = post(c.path, c.params);
    EXPECT_EQ(r.status, 400) << c.path;
    EXPECT_NE(r.body.find("class=\"toast\""), std::string::npos) << c.path;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << c.path << ": " << r.body;
    // Checked after every case, so a change is reported with the path that caused it.
    EXPECT_EQ(vm().entry(), before) << c.path;
    EXPECT_EQ(vm().sheet(), sheet) << c.path;
  }
}

TEST_F(EntryRoutesTest, SaveIsInTheStoreBeforeItsAnswerClosesTheSheet) {
  ASSERT_EQ(post("/entry/new").status, 200);
  // The separator key adds a dot to the amount text, giving "12.5" whatever the display uses.
  for (const char* k : {"1", "2", "separator", "5"}) ASSERT_EQ(post("/entry/key", {{"key", k}}).status, 200);
  EXPECT_EQ(vm().entry().amount, "12.5");
  WebResponse saved = post("/entry/save");
  EXPECT_EQ(saved.status, 200);
  // The sheet must be gone from the model as well as from the markup.
  EXPECT_FALSE(vm().sheet());
  EXPECT_EQ(saved.body.find("<dialog"), std::string::npos);
  // No time passes on the runtime: nothing is left for later.
  auto reader = store->newContext();  // the records live as long as their context
  auto entries = reader->fetch(FetchDescriptor<Entry>{});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->amount(), 12.5);
}

// A second context deletes the chosen category while the sheet is open, as another window could.
TEST_F(EntryRoutesTest, ARefusedSaveKeepsTheSheetWithTheReasonAndStoresNothing) {
  post("/entry/new", {{"type", "expense"}});
  // Copied before the deletion; a new expense must already have a category selected for this
  // dereference.
  const Uuid category = *vm().entry().expenseCategory;
  post("/entry/key", {{"key", "9"}});
  {
    auto other = store->newContext();
    for (Category* c : other->fetch(FetchDescriptor<Category>{}))
      if (c->id() == category) other->remove(c);
    other->save();
  }
  WebResponse refused = post("/entry/save");
  // Unlike malformed input, a save that cannot go through answers 200 and returns the sheet with
  // the reason in it, and the typed amount is kept.
  EXPECT_EQ(refused.status, 200);
  EXPECT_NE(refused.body.find("<dialog"), std::string::npos);
  EXPECT_NE(refused.body.find("The chosen category no longer exists."), std::string::npos) << refused.body;
  ASSERT_TRUE(vm().sheet());
  EXPECT_EQ(vm().entry().amount, "9");
  EXPECT_EQ(store->newContext()->fetchCount<Entry>(), 0u);
  // The reason is said once: the next look at the sheet shows the sheet alone.
  EXPECT_EQ(app->handle(WebRequest{.path = "/fragments/sheet", .sessionId = sessionId, .htmx = true})
                .body.find("no longer exists"),
            std::string::npos);
}

// The second sheet must start at "0" and must not carry over or lose the 8 that was just saved.
TEST_F(EntryRoutesTest, ANewTransactionRightAfterSaveSavesTheFirstOneFirst) {
  post("/entry/new");
  post("/entry/key", {{"key", "8"}});
  post("/entry/save");
  ASSERT_EQ(post("/entry/new").status, 200);
  EXPECT_EQ(vm().entry().amount, "0");
  auto reader = store->newContext();  // the records live as long as their context
  auto entries = reader->fetch(FetchDescriptor<Entry>{});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->amount(), 8);
}

// The reasons are checked with entryProblemText on a copy of the session's state, so the
// combinations can be set directly without changing the session.
TEST_F(EntryRoutesTest, AnUnsavableTransferIsRefusedWithTheReason) {
  post("/entry/new", {{"type", "transfer"}});
  const auto& s = vm().entry();
  ASSERT_EQ(s.type, EntryType::transfer);
  ASSERT_TRUE(s.account);
  // The source chosen as the destination too.
  ASSERT_EQ(post("/entry/transfer-account", {{"id", s.account->toString()}}).status, 200);
  EntryState same = vm().entry();
  same.transferAccount = same.account;
  ASSERT_TRUE(entryProblemText(same));
  EXPECT_EQ(*entryProblemText(same), "Choose two different accounts");
  // Without a destination the answer differs from that for two equal accounts.
  same.transferAccount.reset();
  EXPECT_EQ(*entryProblemText(same), "Choose an account to transfer to");
}

// Groceries gets a budget and therefore a pie; Home has none and shows a dot. One marker excludes
// the other in a row.
TEST_F(EntryRoutesTest, CategoryRowsLeadWithTheirColourAsADotOrABudgetPie) {
  {
    auto c = store->newContext();
    for (Category* category : c->fetch(FetchDescriptor<Category>{}))
      if (category->name() == "Groceries") category->setBudget(100);
    c->save();
  }
  post("/entry/new");
  WebResponse r = post("/entry/sheet", {{"which", "category"}});
  ASSERT_EQ(r.status, 200);
  // Cuts out the markup from the row's opening tag up to its title, the part that holds the marker
  // and the icon. An unknown label gives an empty string, which the assertions below catch.
  auto row = [&](const std::string& label) {
    const auto end = r.body.find("row-title\">" + label + "</span>");
    const auto start = r.body.rfind("<li>", end);
    return end == std::string::npos ? std::string() : r.body.substr(start, end - start);
  };
  const std::string home = row("Home"), groceries = row("Groceries");
  ASSERT_FALSE(home.empty());
  ASSERT_FALSE(groceries.empty());
  // The marker stands before the icon. If it were missing, npos would exceed any position and the
  // check would fail.
  EXPECT_LT(home.find("class=\"row-dot tint-violet\""), home.find("\U0001F3E1"));
  EXPECT_EQ(home.find("mini-pie"), std::string::npos);
  EXPECT_LT(groceries.find("class=\"mini-pie tint-red\""), groceries.find("\U0001F6D2"));
  EXPECT_EQ(groceries.find("row-dot"), std::string::npos);
  // No transactions exist and nothing has been typed, so the whole 100 remains.
  EXPECT_NE(r.body.find("$100.00 left</span>"), std::string::npos);
}

// Escaping happens when the sheet is rendered; the model keeps the note exactly as typed.
TEST_F(EntryRoutesTest, TheNoteIsEscapedInTheSheet) {
  post("/entry/new");
  WebResponse r = post("/entry/note", {{"text", "<script>alert(1)</script>"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("<script>"), std::string::npos);
  EXPECT_NE(r.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(vm().entry().note, "<script>alert(1)</script>");
}

}  // namespace
}  // namespace brellow::web
