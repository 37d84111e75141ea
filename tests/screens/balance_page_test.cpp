#include "screens/balance_page.h"

#include <gtest/gtest.h>

#include "records/sample_data.h"
#include "screens/app_assembly.h"
#include "screens/web_app.h"
#include "support/record_maker.h"
#include "support/store_fixture.h"
#include "support/web_harness.h"

namespace brellow::web {
namespace {

const std::filesystem::path kTemplates = std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates";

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
  EXPECT_TRUE(model().showDeleteConfirmation());
  EXPECT_EQ(model().entryToDelete(), entryId);
}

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
  EXPECT_EQ(handle("POST", "/balance/account", {{"account", ""}}).status, 200);
  EXPECT_EQ(prefs.selectedAccountId(), std::nullopt);
}

}  // namespace
}  // namespace brellow::web

namespace brellow::web {
namespace {

// A cloud import that is always running.
class ImportingCloud final : public CloudSync {
 public:
  void setHandlers(std::function<void()>, std::function<void()>) override {}
  bool isImporting() const override { return true; }
  int observeImporting(ImportingObserver) override { return 0; }
  void unobserveImporting(int) override {}
};

class BalanceSyncingTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};
  Templates templates = Templates::load(kTemplates);

  std::string render() {
    AppViewModel vm({.container = *store,
                     .preferences = prefStore,
                     .runtime = runtime,
                     .cloudKit = std::make_unique<ImportingCloud>()});
    vm.send(action::LoadData{});
    return templates.render("home", balanceData(vm));
  }
};

TEST_F(BalanceSyncingTest, AnEmptyScreenShowsTheSyncingStateAndAFullOneALineAboveTheFeed) {
  SampleData::seed(*store, "USD");
  std::string empty = render();
  EXPECT_NE(empty.find("Syncing from Cloud"), std::string::npos);
  EXPECT_NE(empty.find("Your data will appear shortly"), std::string::npos);
  EXPECT_EQ(empty.find("No Transactions Yet"), std::string::npos);

  test::RecordMaker(ctx).addEntry(5, clock.now(), {.note = "Tea"});
  ctx.save();
  std::string full = render();
  const auto line = full.find("Syncing from Cloud");
  ASSERT_NE(line, std::string::npos);
  EXPECT_LT(line, full.find("Tea"));
  EXPECT_EQ(full.find("Your data will appear shortly"), std::string::npos);
}

}  // namespace
}  // namespace brellow::web
