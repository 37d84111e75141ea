#include "screens/list_screens.h"

#include <gtest/gtest.h>

#include "records/queries.h"
#include "records/sample_data.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

using test::has;

// The web app in-process with a category "Snacks" holding one monthly expense.
class ListScreensTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  std::string snacks;

  void SetUp() override {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    Category* category = make.addCategory("Snacks <b>", "expense", {.icon = "🍪"});
    make.addEntry(12, clock.now(), {.category = category, .note = "<i>chips</i>", .recurring = "monthly"});
    ctx.save();
    start(*store, prefStore, "/");
    // The start sequence may repair ids: take the one the insights show.
    for (const auto& row : model().monthly().rows)
      if (row.label == "Snacks <b>" && row.id) snacks = row.id->toString();
    ASSERT_FALSE(snacks.empty());
  }
};

TEST_F(ListScreensTest, TheMenuLinksToSearchAndRecurrings) {
  WebResponse root = handle("GET", "/");
  EXPECT_TRUE(has(root.body, "href=\"/search\" role=\"menuitem\"")) << root.body;
  EXPECT_TRUE(has(root.body, "href=\"/recurrings\" role=\"menuitem\""));
}

TEST_F(ListScreensTest, TheEntryListLoadsItsCategoryAndPreselectsItForNewTransactions) {
  EXPECT_EQ(handle("GET", "/entries", {{"category", "nonsense"}}).status, 400);
  EXPECT_EQ(handle("POST", "/entries").status, 405);

  WebResponse page = handle("GET", "/entries", {{"category", snacks}});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(model().entryList().id, Uuid::parse(snacks));
  EXPECT_TRUE(has(page.body, "<h1 class=\"top-title\">Snacks &lt;b&gt;</h1>")) << page.body;
  EXPECT_TRUE(has(page.body, "&lt;i&gt;chips&lt;/i&gt;"));
  EXPECT_FALSE(has(page.body, "<i>chips"));
  EXPECT_TRUE(has(page.body, "data-category=\"" + snacks + "\""));

  WebResponse whole = handle("GET", "/entries");
  EXPECT_EQ(model().entryList().id, std::nullopt);
  EXPECT_TRUE(has(whole.body, "All Expenses"));
  EXPECT_TRUE(has(whole.body, "data-category=\"\""));
}

TEST_F(ListScreensTest, RecurringsShowTheYearlyCardAndTheMetricChoiceIsChecked) {
  WebResponse page = handle("GET", "/recurrings");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(has(page.body, "Yearly"));
  EXPECT_TRUE(has(page.body, "$144.00"));  // 12 a month
  EXPECT_TRUE(has(page.body, "&lt;i&gt;chips&lt;/i&gt;"));

  for (const char* bad : {"", "incomes", "EXPENSE"}) {
    EXPECT_EQ(handle("POST", "/recurrings/metric", {{"metric", bad}}).status, 400) << bad;
    EXPECT_EQ(prefs.metric(), Metric::expense);
  }
  WebResponse income = handle("POST", "/recurrings/metric", {{"metric", "income"}});
  EXPECT_EQ(income.status, 200);
  EXPECT_EQ(prefs.metric(), Metric::income);
  EXPECT_TRUE(
      has(income.body, "aria-pressed=\"true\" hx-post=\"/recurrings/metric\" hx-vals='{\"metric\":\"income\"}'"))
      << income.body;
}

TEST_F(ListScreensTest, SearchSendsTheTextAndItsPageHasNoFloatingBar) {
  EXPECT_EQ(handle("POST", "/search/query", {{"q", std::string(201, 'a')}}).status, 400);
  EXPECT_EQ(handle("POST", "/search/query", {{"q", "\xff"}}).status, 400);
  EXPECT_EQ(model().search().query, "");
  EXPECT_EQ(handle("POST", "/search/query", {{"q", "  chi "}}).status, 204);
  EXPECT_EQ(model().search().query, "chi");

  WebResponse page = handle("GET", "/search", {{"q", "<x>"}});
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(model().search().query, "<x>");
  EXPECT_TRUE(has(page.body, "type=\"search\" name=\"q\" value=\"&lt;x&gt;\" placeholder=\"Search transactions\""));
  EXPECT_FALSE(has(page.body, "id=\"fab\""));
  EXPECT_TRUE(has(handle("GET", "/recurrings").body, "id=\"fab\""));
}

// Many matches are drawn a page at a time; the end of the page asks for one more page, and a
// page size the address names that is no number it can use, or that belongs to an earlier
// text, falls back to the first page.
TEST_F(ListScreensTest, SearchResultsAreDrawnAPageAtATime) {
  Category* category = fetchCategories(ctx).front();
  test::RecordMaker make(ctx);
  for (int i = 0; i < 200; ++i)
    make.addEntry(1 + i, clock.now() - std::chrono::hours(24 * (i % 40)), {.category = category, .note = "tea"});
  // Exactly one page of another text, over whole days: nothing is left for a next page.
  for (int i = 0; i < 150; ++i)
    make.addEntry(1 + i, clock.now() - std::chrono::hours(24 * (i % 30)), {.category = category, .note = "chai"});
  ctx.save();
  ASSERT_EQ(handle("POST", "/search/query", {{"q", "tea"}}).status, 204);
  runtime.runUntilIdle();

  auto rowsIn = [](const std::string& body) {
    std::size_t n = 0;
    for (std::size_t at = body.find("data-entry-row"); at != std::string::npos;
         at = body.find("data-entry-row", at + 1))
      ++n;
    return n;
  };
  // The address the end of the first page asks for, as a browser reads it from the page.
  const std::string first = handle("GET", "/fragments/search").body;
  EXPECT_EQ(rowsIn(first), 150u);
  const std::string marker = "hx-get=\"/fragments/search?rows=300&amp;for=";
  const auto at = first.find(marker);
  ASSERT_NE(at, std::string::npos) << first;
  const std::string mark = first.substr(at + marker.size(), first.find('"', at + marker.size()) - at - marker.size());

  struct Case {
    std::string rows;
    std::size_t shown;
  };
  for (const Case& c : {Case{"300", 200}, Case{"x", 150}, Case{"-3", 150}, Case{"99999999999999999999", 150}}) {
    WebResponse r = handle("GET", "/fragments/search", {{"rows", c.rows}, {"for", mark}});
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(rowsIn(r.body), c.shown) << c.rows;
    EXPECT_EQ(has(r.body, "rows=300&amp;for=" + mark + "\" hx-trigger=\"revealed\""), c.shown == 150) << c.rows;
  }
  ASSERT_EQ(handle("POST", "/search/query", {{"q", "chai"}}).status, 204);
  runtime.runUntilIdle();
  const std::string exact = handle("GET", "/fragments/search").body;
  EXPECT_EQ(rowsIn(exact), 150u);
  EXPECT_FALSE(has(exact, "hx-trigger=\"revealed\"")) << "a page that holds every match asks for no more";
  ASSERT_EQ(handle("POST", "/search/query", {{"q", "tea"}}).status, 204);
  runtime.runUntilIdle();
  // A new text starts again at one page, whatever the list had scrolled to before.
  ASSERT_EQ(handle("POST", "/search/query", {{"q", "te"}}).status, 204);
  runtime.runUntilIdle();
  EXPECT_EQ(rowsIn(handle("GET", "/fragments/search", {{"rows", "300"}, {"for", mark}}).body), 150u);
}

}  // namespace
}  // namespace brellow::web
