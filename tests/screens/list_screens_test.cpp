#include "screens/list_screens.h"

#include <gtest/gtest.h>

#include "platform/manual_runtime.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "sync/local_only_cloud.h"

namespace brellow::web {
namespace {

const std::filesystem::path kTemplates = std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates";

bool has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

// The web app in-process with a category "Snacks" holding one monthly expense.
class ListScreensTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  LocalOnlyCloud cloud;
  Settings settings;
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  std::unique_ptr<WebApp> app;
  std::string session;
  std::string snacks;

  void SetUp() override {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    Category* category = make.addCategory("Snacks <b>", "expense", {.icon = "🍪"});
    make.addEntry(12, clock.now(), {.category = category, .note = "<i>chips</i>", .recurring = "monthly"});
    ctx.save();
    app = std::make_unique<WebApp>(
        WebApp::Dependencies{*store, prefStore, runtime, settings, Templates::load(kTemplates), cloud, std::nullopt});
    WebResponse first = handle("GET", "/");
    for (const auto& [name, value] : first.headers)
      if (name == "Set-Cookie") session = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
    // The start sequence may repair ids: take the one the insights show.
    for (const auto& row : model().monthly().rows)
      if (row.label == "Snacks <b>" && row.id) snacks = row.id->toString();
    ASSERT_FALSE(snacks.empty());
  }

  WebResponse handle(const std::string& method, const std::string& path,
                     std::map<std::string, std::string> params = {}) {
    WebRequest r;
    r.method = method;
    r.path = path;
    r.params = std::move(params);
    if (!session.empty()) r.sessionId = session;
    return app->handle(r);
  }

  AppViewModel& model() { return app->sessions().model(*app->sessions().find(session, clock.now())); }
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
// page size the address names that is no number it can use falls back to the first page.
TEST_F(ListScreensTest, SearchResultsAreDrawnAPageAtATime) {
  Category* category = fetchCategories(ctx).front();
  test::RecordMaker make(ctx);
  for (int i = 0; i < 200; ++i)
    make.addEntry(1 + i, clock.now() - std::chrono::hours(24 * (i % 40)), {.category = category, .note = "tea"});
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
  struct Case {
    std::map<std::string, std::string> params;
    std::size_t rows;
    bool more;
  };
  for (const Case& c : {Case{{}, 150, true}, Case{{{"rows", "x"}}, 150, true}, Case{{{"rows", "-3"}}, 150, true},
                        Case{{{"rows", "300"}}, 200, false}, Case{{{"rows", "99999999999999999999"}}, 150, true}}) {
    WebResponse r = handle("GET", "/fragments/search", c.params);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(rowsIn(r.body), c.rows) << (c.params.empty() ? "" : c.params.begin()->second);
    EXPECT_EQ(has(r.body, "hx-get=\"/fragments/search?rows=300\" hx-trigger=\"revealed\""), c.more);
  }
}

}  // namespace
}  // namespace brellow::web
