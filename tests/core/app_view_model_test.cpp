#include "core/app_view_model.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/manual_runtime.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

// Fake builders stamp each state with the number of the build that made it, so a test can
// tell which of two overlapping refreshes reached the screen.
struct Stamps {
  int balance = 0, insights = 0, list = 0, recurrings = 0, search = 0;
};

AppBuilders stampingBuilders(std::shared_ptr<Stamps> n) {
  AppBuilders b;
  b.balance = [n](std::optional<std::int64_t> limit, Context&, const AppPreferences&) {
    BalanceState s;
    s.rowLimit = limit;
    s.sections.push_back(EntrySection{.id = "balance#" + std::to_string(++n->balance)});
    return s;
  };
  b.insights = [n](Metric m, std::int64_t y, std::int64_t mo, Context&, const AppPreferences&) {
    Insights i;
    ++n->insights;
    i.monthly.index = mo;
    i.yearly.index = y;
    i.monthly.slides.push_back(StatsState{.id = n->insights, .title = std::string(word(m))});
    i.yearly.slides = i.monthly.slides;
    return i;
  };
  b.entryList = [n](Period p, const std::optional<Uuid>& id, std::int64_t, Context&, const AppPreferences&) {
    EntryListState s;
    s.id = id;
    s.period = p;
    s.title = "list#" + std::to_string(++n->list);
    return s;
  };
  b.recurrings = [n](Context&, const AppPreferences&) {
    RecurringsState s;
    s.stats.amount = ++n->recurrings;
    return s;
  };
  b.search = [n](const std::string& q, bool, Context&) {
    ++n->search;
    return std::vector<EntrySection>{EntrySection{.id = q}};
  };
  b.materialize = [](Container&) {};
  return b;
}

class AppViewModelTest : public ::testing::Test, public test::StoreSetup {
 protected:
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  test::CapturedLog log;
  ManualRuntime runtime;
  std::shared_ptr<Stamps> stamps = std::make_shared<Stamps>();

  std::unique_ptr<AppViewModel> makeModel(AppHooks hooks = {}, AppBuilders builders = {}) {
    if (!builders.balance || !builders.materialize) builders = stampingBuilders(stamps);
    return std::make_unique<AppViewModel>(
        AppViewModel::Dependencies{*store, prefStore, runtime, std::move(hooks), std::move(builders)});
  }
  static std::string balanceStamp(const AppViewModel& vm) {
    return vm.balance().sections.empty() ? "" : vm.balance().sections[0].id;
  }
};

TEST_F(AppViewModelTest, StartsWithTheInitialStates) {
  auto vm = makeModel();
  EXPECT_EQ(vm->recurrings().period, "annual");
  EXPECT_EQ(vm->recurrings().stats, StatsState{});
  EXPECT_EQ(vm->entryList().title, "Undefined");
  EXPECT_FALSE(vm->entryList().period.has_value());
  EXPECT_FALSE(vm->balance().rowLimit.has_value());
  EXPECT_TRUE(vm->accounts().useAccounts);
  EXPECT_TRUE(vm->showFAB());
  EXPECT_FALSE(vm->sheet().has_value());
  EXPECT_EQ(vm->entry().amount, "0");
  EXPECT_EQ(vm->entry().date, clock.now());
  EXPECT_EQ(vm->updateTimestamp(), clock.now());
}

TEST_F(AppViewModelTest, OnlyTheLastOfTwoQuickRefreshesIsApplied) {
  auto vm = makeModel();
  vm->send(action::SaveEntry{});
  vm->send(action::SaveEntry{});
  ASSERT_EQ(runtime.heldJobs(), 2u);
  // The second finishes first, then the first: the first was cancelled and must not overwrite it.
  runtime.runJob(1);
  runtime.mainQueue().runReady();
  runtime.runJob(0);
  runtime.runUntilIdle();
  EXPECT_EQ(balanceStamp(*vm), "balance#1");  // the second job ran first, so it built #1
  EXPECT_EQ(vm->recurrings().stats.amount, 1);
  EXPECT_EQ(stamps->recurrings, 1);  // the cancelled one stopped before building everything
}

TEST_F(AppViewModelTest, RefreshKeepsBalanceWhenAccountOrRowLimitChangedMeanwhile) {
  auto vm = makeModel();
  vm->refreshScreens();
  prefs.setSelectedAccountId("ABC");
  runtime.runUntilIdle();
  EXPECT_EQ(balanceStamp(*vm), "");             // dropped
  EXPECT_EQ(vm->recurrings().stats.amount, 1);  // applied

  vm->refreshScreens();
  BalanceState paged;
  paged.rowLimit = 40;
  vm->setBalance(paged);
  runtime.runUntilIdle();
  EXPECT_EQ(balanceStamp(*vm), "");
  EXPECT_EQ(vm->balance().rowLimit, 40);

  vm->refreshScreens();
  runtime.runUntilIdle();
  EXPECT_EQ(balanceStamp(*vm), "balance#3");
  EXPECT_EQ(vm->balance().rowLimit, 40);
}

TEST_F(AppViewModelTest, RefreshKeepsInsightsWhenMetricOrIndexChangedMeanwhile) {
  auto vm = makeModel();
  vm->refreshScreens();
  prefs.setMetric(Metric::income);
  runtime.runUntilIdle();
  EXPECT_TRUE(vm->monthly().slides.empty());
  EXPECT_TRUE(vm->yearly().slides.empty());

  vm->refreshScreens();  // built for income, index 0
  InsightsState earlier;
  earlier.index = -1;
  vm->setMonthly(earlier);
  runtime.runUntilIdle();
  EXPECT_EQ(vm->monthly().index, -1);
  EXPECT_TRUE(vm->monthly().slides.empty());  // the month moved: dropped
  ASSERT_EQ(vm->yearly().slides.size(), 1u);  // the year did not: applied
  EXPECT_EQ(vm->yearly().slides[0].title, "income");
}

TEST_F(AppViewModelTest, RefreshRebuildsTheShownListOnlyIfItIsStillShown) {
  auto vm = makeModel();
  const Uuid groceries = Uuid::random();
  EntryListState shown;
  shown.id = groceries;
  shown.period = Period::monthly;
  vm->setEntryList(shown);

  vm->refreshScreens();
  runtime.runUntilIdle();
  EXPECT_EQ(vm->entryList().title, "list#1");
  EXPECT_EQ(vm->entryList().id, groceries);

  vm->refreshScreens();
  shown.id = Uuid::random();
  vm->setEntryList(shown);
  runtime.runUntilIdle();
  EXPECT_EQ(vm->entryList().title, "");

  vm->refreshScreens();
  InsightsState earlier;
  earlier.index = -2;
  vm->setMonthly(earlier);
  runtime.runUntilIdle();
  EXPECT_EQ(vm->entryList().title, "");
}

TEST_F(AppViewModelTest, StaleSearchResultIsDropped) {
  auto vm = makeModel();
  vm->send(action::Search{"  cof \n"});
  EXPECT_EQ(vm->search().query, "cof");
  vm->send(action::Search{"tea"});
  runtime.runJob(1);  // the newer search finishes first
  runtime.mainQueue().runReady();
  ASSERT_EQ(vm->search().sections.size(), 1u);
  EXPECT_EQ(vm->search().sections[0].id, "tea");
  runtime.runUntilIdle();  // the older one arrives late
  EXPECT_EQ(vm->search().sections[0].id, "tea");

  vm->send(action::Search{"   "});
  EXPECT_EQ(vm->search().query, "");
  EXPECT_TRUE(vm->search().sections.empty());
  EXPECT_EQ(runtime.heldJobs(), 0u);
}

TEST_F(AppViewModelTest, NextCurrencyCyclesThroughTheSelectedOnes) {
  auto vm = makeModel();
  auto a = Currency::create(), b = Currency::create(), c = Currency::create();
  CurrenciesState cs;
  cs.selected = {a.get(), b.get(), c.get()};
  vm->setCurrencies(cs);

  vm->send(action::NextCurrency{});  // no editor currency: nothing
  EXPECT_EQ(vm->entry().currency, nullptr);

  EntryState e = vm->entry();
  e.currency = b.get();
  vm->setEntry(e);
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, c.get());
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, a.get());

  auto outsider = Currency::create();
  e.currency = outsider.get();
  vm->setEntry(e);
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, outsider.get());

  cs.selected = {a.get()};
  vm->setCurrencies(cs);
  e.currency = a.get();
  vm->setEntry(e);
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, a.get());
}

TEST_F(AppViewModelTest, DeleteWithoutATargetStillReloadsAccountsAndRefreshes) {
  int deletes = 0, accountLoads = 0;
  AppHooks hooks;
  hooks.deleteEntry = [&](AppViewModel&) { ++deletes; };
  AppBuilders builders = stampingBuilders(stamps);
  builders.accounts = [&](Context&, const AppPreferences&) {
    ++accountLoads;
    return AccountsState{};
  };
  auto vm = makeModel(hooks, builders);
  vm->send(action::DeleteEntry{});
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(accountLoads, 1);
  EXPECT_EQ(runtime.heldJobs(), 1u);  // the refresh

  vm->send(action::ShowEntryDialog{Uuid::random()});
  EXPECT_TRUE(vm->showDeleteConfirmation());
  vm->send(action::DeleteEntry{});
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(accountLoads, 2);
}

TEST_F(AppViewModelTest, FeedbackBannerNeedsFourEntriesAndNoRecentReview) {
  auto vm = makeModel();
  for (int i = 0; i < 3; ++i) ctx.insert(Entry::create());
  ctx.save();

  vm->refreshScreens();
  runtime.runUntilIdle();
  EXPECT_FALSE(vm->isFeedbackBanner());

  ctx.insert(Entry::create());
  ctx.save();
  struct Case {
    std::optional<Date> review;
    bool banner;
  };
  const Date nowDate = clock.now();
  for (const Case& c : {Case{std::nullopt, true}, Case{nowDate - std::chrono::hours(24 * 30), false},
                        Case{nowDate - std::chrono::hours(24 * 95), true}}) {
    prefs.setReviewTimestamp(c.review);
    vm->refreshScreens();
    runtime.runUntilIdle();
    EXPECT_EQ(vm->isFeedbackBanner(), c.banner);
  }
}

TEST_F(AppViewModelTest, FailedBuildsLogTheirLineAndKeepTheState) {
  AppBuilders builders = stampingBuilders(stamps);
  builders.balance = [](std::optional<std::int64_t>, Context&, const AppPreferences&) -> BalanceState {
    throw StoreError("disk I/O error");
  };
  auto vm = makeModel({}, builders);
  vm->send(action::LoadBalance{});
  vm->send(action::UpdateBalance{});
  vm->refreshScreens();
  runtime.runUntilIdle();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed loading balance: disk I/O error",
                                                 "Failed updating balance: disk I/O error",
                                                 "Failed updating screens: disk I/O error"}));
  EXPECT_EQ(vm->recurrings().stats.amount, 0);  // nothing of the failed refresh was applied
}

TEST_F(AppViewModelTest, OpenEntryAndLoadDataFollowTheStore) {
  auto vm = makeModel();
  auto e = Entry::create();
  store->mainContext().insert(e);
  store->mainContext().save();

  vm->send(action::OpenEntry{Uuid::random()});
  EXPECT_FALSE(vm->sheet().has_value());
  vm->send(action::OpenEntry{e->id()});
  ASSERT_TRUE(vm->sheet().has_value());
  EXPECT_EQ(vm->sheet()->identity(), "entry:" + e->id().toString());

  prefs.setUseAccounts(false);
  vm->send(action::LoadData{});
  EXPECT_EQ(balanceStamp(*vm), "");  // accounts off: no balance
  EXPECT_EQ(vm->monthly().slides.size(), 1u);
}

TEST_F(AppViewModelTest, ObserversHearEveryAssignment) {
  auto vm = makeModel();
  std::vector<AppProperty> heard;
  int id = vm->observe([&](AppProperty p, Animation) { heard.push_back(p); });
  vm->send(action::ShowEntryDialog{Uuid::random()});
  vm->setShowFAB(false);
  vm->unobserve(id);
  vm->setShowFAB(true);
  EXPECT_EQ(heard, (std::vector<AppProperty>{AppProperty::entryToDelete, AppProperty::showDeleteConfirmation,
                                             AppProperty::showFAB}));
}

TEST(SettingsPathTest, EncodesAsOneKeyAndRejectsOthers) {
  EXPECT_EQ(encodeSettingsPath(SettingsPath::categories), R"({"categories":{}})");
  EXPECT_EQ(decodeSettingsPath(R"({"accounts":{}})"), SettingsPath::accounts);
  for (const char* bad : {"{}", R"({"currency":{},"accounts":{}})"}) {
    try {
      decodeSettingsPath(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
}

TEST(ContentSheetTest, Identities) {
  auto e = Entry::create();
  auto c = Category::create();
  auto eur = Currency::create();
  eur->setCode("EUR");
  auto budget = Budget::create();
  EXPECT_EQ((ContentSheet{ContentSheet::EntryCase{e}}.identity()), "entry:" + e->id().toString());
  EXPECT_EQ((ContentSheet{ContentSheet::BudgetCase{CategoryBudgetMode{c.get(), 0}}}.identity()),
            "budget-category:" + c->id().toString());
  EXPECT_EQ((ContentSheet{ContentSheet::BudgetCase{MonthlyBudgetMode{budget}}}.identity()),
            "budget:" + std::to_string(budget->storeKey()));
  EXPECT_EQ((ContentSheet{ContentSheet::CurrencyCase{eur.get()}}.identity()), "currency:EUR");
  EXPECT_EQ((ContentSheet{ContentSheet::CurrencyPickerCase{}}.identity()), "currencyPicker");
  EXPECT_EQ((ContentSheet{ContentSheet::ImportDataCase{}}.identity()), "importData");
  EXPECT_EQ((ContentSheet{ContentSheet::EmailCase{}}.identity()), "email");
}

}  // namespace
}  // namespace brellow

namespace brellow {
namespace {

TEST_F(AppViewModelTest, ActionsSeeWhatOtherContextsSavedToRecordsAtHand) {
  auto account = Account::create();
  account->setBalance(100);
  store->mainContext().insert(account);
  store->mainContext().save();
  {
    auto background = store->newContext();
    fetchAllAccounts(*background)[0]->setBalance(40);
    background->save();
  }
  double seen = 0;
  AppHooks hooks;
  hooks.deleteEntry = [&](AppViewModel&) { seen = account->balance(); };
  auto withHook = makeModel(hooks);
  withHook->send(action::ShowEntryDialog{Uuid::random()});
  withHook->send(action::DeleteEntry{});
  EXPECT_EQ(seen, 40);
}

}  // namespace
}  // namespace brellow
