/*
 * Tests the balance screen at three levels: small functions that shorten names and judge
 * emptiness, requests to the app running in-process, and a page rendered straight from a view
 * model. Many of the cases concern the feed's refresh, in which a page reports the marks of its
 * top card and day headings and gets back patches for what differs, or the whole feed or screen if
 * the report is of no use. Paging and outside changes queue work in a runtime that the tests run
 * by hand, so runUntilIdle has to come before a look at the result.
 */
#include "screens/balance_page.h"

#include <gtest/gtest.h>

#include <regex>

#include "assembly/app_assembly.h"
#include "platform/calendar.h"
#include "records/sample_data.h"
#include "screens/feed_patch.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

// Needed by the syncing tests at the end, which load the templates themselves because they run
// without the web harness.
const std::filesystem::path kTemplates = std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates";

// A longer name keeps its first ten characters and gets a period, so the result has eleven:
// "Savings Account" becomes "Savings Ac" and the period. "Ten Chars." has exactly ten, its own
// period included, and stays as it is.
TEST(BalancePageTest, PickerNamesLongerThanTenCharactersAreCut) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Cash", "Cash"},
      {"Ten Chars.", "Ten Chars."},
      {"Eleven Char", "Eleven Cha."},
      {"Savings Account", "Savings Ac."},
      {"Épargne Société", "Épargne So."},                      // characters, not bytes
      {"Cafe\u0301 Cafe\u0301XY", "Cafe\u0301 Cafe\u0301X."},  // a letter with its accent is one character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pickerAccountName(c.name), c.shown) << c.name;
}

// Each row marked false breaks one of the three conditions and keeps the others, so none of them
// can be dropped unnoticed. The negative total shows that the test is for zero, not for a positive
// amount.
TEST(BalancePageTest, EmptyOnlyWithAZeroTotalAtMostTwoAccountsAndNoTransactions) {
  struct Case {
    double total;
    std::size_t accounts;
    std::size_t sections;
    bool empty;
  } cases[] = {
      {0, 2, 0, true}, {0, 0, 0, true}, {0, 3, 0, false}, {0.01, 2, 0, false}, {-5, 1, 0, false}, {0, 2, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(balanceIsEmpty(c.total, c.accounts, c.sections), c.empty)
        << c.total << " " << c.accounts << " " << c.sections;
}

// The web app in-process on a seeded store, with a browser session of its own.
class BalanceScreenTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28

  void SetUp() override {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    // The note holds a script tag to prove the escaping. It has to be saved before start, since
    // the app reads the store and not ctx.
    test::RecordMaker(ctx).addEntry(12, clock.now(), {.note = "<script>alert(1)</script>"});
    ctx.save();
    htmx = true;
    start(*store, prefStore, "/");
  }
};

TEST_F(BalanceScreenTest, UserTextInARowIsEscaped) {
  WebResponse page = handle("GET", "/fragments/balance");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
}

// The refused requests come first because the model keeps the armed state between requests: after
// the accepted one the checks for false would mean nothing. A missing, unreadable or overlong id
// or one of invalid bytes gets one message; a well-formed id that matches nothing gets the other.
TEST_F(BalanceScreenTest, AskDeleteArmsTheConfirmationOnlyForAStoredTransaction) {
  struct Case {
    std::map<std::string, std::string> params;
    const char* message;
  } refused[] = {
      {{}, "That is not a transaction&apos;s id."},
      {{{"id", "nonsense"}}, "That is not a transaction&apos;s id."},
      {{{"id", std::string(100, 'A')}}, "That is not a transaction&apos;s id."},
      {{{"id", "\xff\xfe"}}, "That is not a transaction&apos;s id."},
      {{{"id", Uuid::random().toString()}}, "That transaction does not exist any more."},
  };
  for (const auto& c : refused) {
    WebResponse r = handle("POST", "/entry/ask-delete", c.params);
    EXPECT_EQ(r.status, 400) << c.message;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << r.body;
    EXPECT_FALSE(model().showDeleteConfirmation());
    EXPECT_FALSE(model().entryToDelete());
  }
  // The start sequence's repairs give transactions new ids: take the one the feed shows.
  const Uuid entryId = model().balance().sections.at(0).rows.at(0).id;
  EXPECT_EQ(handle("GET", "/entry/ask-delete", {{"id", entryId.toString()}}).status, 405);

  WebResponse r = handle("POST", "/entry/ask-delete", {{"id", entryId.toString()}});
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("data-open=\"true\""), std::string::npos);
  EXPECT_NE(r.body.find("Do you want to delete this transaction?"), std::string::npos);
  // The answer opens the dialog in the page, and the model remembers which transaction a later
  // confirmation is about.
  EXPECT_TRUE(model().showDeleteConfirmation());
  EXPECT_EQ(model().entryToDelete(), entryId);
}

// Each refused value is followed by a look at the preference, which must still have its initial
// value: monthly, and no account. The account id sent first is well formed, so it is refused for
// matching no account.
TEST_F(BalanceScreenTest, PeriodAndAccountChoicesAreChecked) {
  EXPECT_EQ(handle("POST", "/balance/period", {{"period", "fortnightly"}}).status, 400);
  EXPECT_EQ(prefs.period(), Period::monthly);
  EXPECT_EQ(handle("POST", "/balance/account", {{"account", Uuid::random().toString()}}).status, 400);
  EXPECT_EQ(prefs.selectedAccountId(), std::nullopt);

  WebResponse period = handle("POST", "/balance/period", {{"period", "weekly"}});
  EXPECT_EQ(period.status, 200);
  EXPECT_EQ(prefs.period(), Period::weekly);
  EXPECT_NE(period.body.find("id=\"period-weekly\" aria-pressed=\"true\""), std::string::npos);

  const auto& cash = model().accounts().activeRows.at(1);
  WebResponse account = handle("POST", "/balance/account", {{"account", cash.id->toString()}});
  EXPECT_EQ(account.status, 200);
  EXPECT_EQ(prefs.selectedAccountId(), cash.id->toString());
  EXPECT_NE(account.body.find("<span class=\"picker-account\">" + cash.label + "</span>"), std::string::npos);
  // An empty account is a valid choice, not an error: it clears the selection.
  EXPECT_EQ(handle("POST", "/balance/account", {{"account", ""}}).status, 200);
  EXPECT_EQ(prefs.selectedAccountId(), std::nullopt);
}

// What a page that shows `html` reports to the feed's refresh.
std::map<std::string, std::string> reportOf(const std::string& html) {
  // The "top" key is left out when the page has no top card, while "shown" is there even if it is
  // empty. The marks of the day headings are joined in page order without a separator.
  std::map<std::string, std::string> report;
  std::smatch m;
  // The raw string needs its own delimiter because the pattern contains a closing parenthesis
  // followed by a quote, which would end a plain one.
  if (std::regex_search(html, m, std::regex(R"re(id="balance-top" data-v="([^"]*)")re"))) report["top"] = m[1];
  std::string& shown = report["shown"];
  // A named object, because the iterator keeps a pointer to the regex, which has to outlive the
  // loop.
  const std::regex heading(R"re(class="feed-header" id="[^"]*" data-v="([^"]*)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), heading); it != std::sregex_iterator(); ++it)
    shown += (*it)[1];
  return report;
}

// Counts the rows by an attribute they carry, so the same function works for a whole page and for
// a patch.
std::size_t rowsIn(const std::string& html) {
  std::size_t n = 0;
  for (auto at = html.find("data-entry-row"); at != std::string::npos; at = html.find("data-entry-row", at + 1)) ++n;
  return n;
}

// Nine days before today with six transactions each, so that a page of 20 ends inside a day.
class BalanceFeedRefreshTest : public ::testing::Test, public test::StoreSetup, public test::WebHarness {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28

  void SetUp() override {
    SampleData::seed(*store, "USD");
    prefs.setOnboarded(true);
    test::RecordMaker make(ctx);
    // Makes 54 entries. Item 0 is at noon and each further item an hour earlier, so with the
    // newest first a day reads 0 to 5. Twenty rows are days 1 to 3 (18) and items 0 and 1 of day
    // 4; forty are days 1 to 6 (36) and items 0 to 3 of day 7. Today stays without entries.
    for (int day = 1; day <= 9; ++day)
      for (int i = 0; i < 6; ++i)
        make.addEntry(day * 10 + i, addDays(startOfToday(), -day) + std::chrono::hours(12 - i),
                      {.note = "Day " + std::to_string(day) + " item " + std::to_string(i)});
    ctx.save();
    htmx = true;
    page = start(*store, prefStore, "/").body;
  }

  // The first page as the browser got it, with 20 rows; the tests take their reports from it.
  std::string page;
};

TEST_F(BalanceFeedRefreshTest, AnotherPageSendsOnlyItsRowsAndTheHeadingOfTheDayItContinues) {
  ASSERT_EQ(rowsIn(page), 20u);
  // Asking for more only raises the limit and has no content of its own, hence the 204. The rows
  // come with the feed request that follows.
  EXPECT_EQ(handle("POST", "/balance/more").status, 204);
  runtime.runUntilIdle();
  ASSERT_EQ(model().balance().rowLimit, 40);

  const WebResponse more = handle("POST", "/balance/feed", reportOf(page));
  ASSERT_EQ(more.status, 200);
  // Day 4 had two rows on the first page: its heading (its total) and its four other rows, then
  // days 5 and 6 and the first four rows of day 7, after it.
  EXPECT_EQ(rowsIn(more.body), 20u);
  const std::string day4 = "feed-" + dayKey(addDays(startOfToday(), -4));
  EXPECT_TRUE(test::has(more.body, "hx-target=\"#" + day4 + "-h\" hx-swap=\"outerHTML\""));
  EXPECT_TRUE(test::has(more.body, "hx-target=\"#" + day4 + "-rows\" hx-swap=\"beforeend\""));
  EXPECT_TRUE(test::has(more.body, "hx-target=\"#" + day4 + "\" hx-swap=\"afterend\""));
  // Items 0 and 1 are already on the page, so sending them again would show them twice.
  EXPECT_FALSE(test::has(more.body, "Day 4 item 1"));
  EXPECT_TRUE(test::has(more.body, "Day 4 item 2"));
  EXPECT_TRUE(test::has(more.body, "Day 7 item 3"));
  EXPECT_FALSE(test::has(more.body, "Day 7 item 4"));
  // Paging leaves the total as it was, so the card's mark still matches and the card is not sent.
  EXPECT_FALSE(test::has(more.body, "balance-top"));

  // A page that shows all of it is sent nothing.
  const std::string full = handle("GET", "/fragments/balance").body;
  EXPECT_EQ(rowsIn(full), 40u);
  EXPECT_EQ(handle("POST", "/balance/feed", reportOf(full)).body, "");
}

// A reload (or a new page) starts at the top of the feed with its first page, as the app's start
// does; the feed's fragments for the page already open keep what it paged in.
TEST_F(BalanceFeedRefreshTest, ANewPageStartsAtTheFirstPageOfTheFeed) {
  handle("POST", "/balance/more");
  runtime.runUntilIdle();
  ASSERT_EQ(model().balance().rowLimit, 40);
  EXPECT_EQ(rowsIn(handle("GET", "/fragments/balance").body), 40u);
  // From here the harness asks like a browser loading a page, not like htmx fetching a part of
  // one, and that resets the limit.
  htmx = false;
  EXPECT_EQ(rowsIn(handle("GET", "/").body), 20u);
  EXPECT_EQ(model().balance().rowLimit, 20);
}

TEST_F(BalanceFeedRefreshTest, AChangeElsewhereKeepsTheRowCountAndSendsOnlyTheDaysItTouched) {
  handle("POST", "/balance/more");
  runtime.runUntilIdle();
  const std::string full = handle("GET", "/fragments/balance").body;
  // The page is open: its stream is what makes a change elsewhere reach it at once.
  auto stream = app->sessions().openStream(*app->sessions().find(session, clock.now()), "");

  test::RecordMaker(ctx).addEntry(7, clock.now(), {.note = "Lunch today"});
  ctx.save();
  // The entry was written past the app, which has to be told before it reads the store again; the
  // reload then waits in the runtime.
  app->storeChanged();
  runtime.runUntilIdle();
  EXPECT_EQ(model().balance().rowLimit, 40);

  const WebResponse changed = handle("POST", "/balance/feed", reportOf(full));
  // Today's new day on top, and day 7 losing its last shown row to the limit; the card changed.
  EXPECT_TRUE(test::has(changed.body, "Lunch today"));
  EXPECT_TRUE(test::has(changed.body, "hx-target=\"#feed-sections\" hx-swap=\"afterbegin\""));
  EXPECT_TRUE(test::has(changed.body, "hx-target=\"#balance-top\" hx-swap=\"outerHTML\""));
  // One row for today and three for day 7, which is sent again as items 0 to 2: 1 + 36 + 3 = 40
  // keeps the limit. The 36 rows of days 1 to 6 match their marks and are not sent.
  EXPECT_EQ(rowsIn(changed.body), 1u + 3u);
  EXPECT_FALSE(test::has(changed.body, "Day 7 item 3"));
}

// A report that cannot be used is answered with 200 and full content instead of an error, so the
// page recovers by itself. With a top card the feed's sections are replaced; without one there is
// no feed to patch and the whole screen is sent.
TEST_F(BalanceFeedRefreshTest, AReportThatReadsAsNothingGetsTheWholeFeedOrScreen) {
  auto report = reportOf(page);
  struct Case {
    const char* what;
    std::map<std::string, std::string> params;
    const char* swap;
  } cases[] = {
      {"unreadable marks", {{"top", report["top"]}, {"shown", "not marks"}}, "#feed-sections\" hx-swap=\"innerHTML\""},
      {"marks too long to be a page's",
       {{"top", report["top"]}, {"shown", std::string(15006, 'a')}},
       "#feed-sections\" hx-swap=\"innerHTML\""},
      {"no top: the page showed the empty screen", {{"shown", report["shown"]}}, "#home\" hx-swap=\"innerHTML\""},
  };
  for (const auto& c : cases) {
    const WebResponse r = handle("POST", "/balance/feed", c.params);
    EXPECT_EQ(r.status, 200) << c.what;
    EXPECT_TRUE(test::has(r.body, std::string("hx-target=\"") + c.swap)) << c.what;
    // Nobody has paged here, so the full content is the first 20 rows.
    EXPECT_EQ(rowsIn(r.body), 20u) << c.what;
  }
}

}  // namespace
}  // namespace brellow::web

namespace brellow::web {
namespace {

// A cloud import that is always running.
class ImportingCloud final : public CloudSync {
 public:
  // The handlers are dropped and the observer is not called, so the view model can learn of the
  // import only by asking isImporting.
  void setHandlers(std::function<void()>, std::function<void()>) override {}
  bool isImporting() const override { return true; }
  int observeImporting(ImportingObserver) override { return 0; }
  void unobserveImporting(int) override {}
};

// Works without the web harness, so it brings its own runtime and templates and hands the view
// model a cloud of its choice.
class BalanceSyncingTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  Templates templates = Templates::load(kTemplates);

  // Builds a new view model on each call, so the second render reads the store as it is by then.
  // Nothing runs the queued work here: the page shows what is ready once LoadData has been sent.
  std::string render() {
    AppViewModel vm({.container = *store,
                     .preferences = prefStore,
                     .runtime = runtime,
                     .cloudKit = std::make_unique<ImportingCloud>()});
    vm.send(action::LoadData{});
    return templates.render("home", balanceData(vm, templates));
  }
};

TEST_F(BalanceSyncingTest, AnEmptyScreenShowsTheSyncingStateAndAFullOneALineAboveTheFeed) {
  SampleData::seed(*store, "USD");
  std::string empty = render();
  EXPECT_NE(empty.find("Syncing from Cloud"), std::string::npos);
  EXPECT_NE(empty.find("Your data will appear shortly"), std::string::npos);
  // While an import runs, an empty store may still fill, so the screen must not claim that there
  // are no transactions.
  EXPECT_EQ(empty.find("No Transactions Yet"), std::string::npos);

  test::RecordMaker(ctx).addEntry(5, clock.now(), {.note = "Tea"});
  ctx.save();
  std::string full = render();
  const auto line = full.find("Syncing from Cloud");
  ASSERT_NE(line, std::string::npos);
  // Compares positions in the HTML: the line has to come before the first mention of the entry.
  EXPECT_LT(line, full.find("Tea"));
  EXPECT_EQ(full.find("Your data will appear shortly"), std::string::npos);
}

}  // namespace
}  // namespace brellow::web
