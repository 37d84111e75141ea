/*
 * Checks the app view model with fake builders and hooks: which state an action changes at once,
 * which work it leaves for the runtime, and which built results go in or are dropped when
 * something changed meanwhile. The manual runtime holds background jobs until a test runs them by
 * position, and its main queue then applies what they built, so overlaps play out in a chosen
 * order. Counters shared by the builders and the test tell which build reached the state. The
 * lifetime test at the end uses real worker threads instead.
 */
#include "core/app_view_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>

#include "platform/manual_runtime.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

// Fake builders stamp each state with the number of the build that made it, so a test can
// tell which of two overlapping refreshes reached the screen.
struct Stamps {
  // These count builds, not results applied: a balance that is built and then dropped still uses
  // up its number, so the stamps on the screen may skip some.
  int balance = 0, insights = 0, list = 0, recurrings = 0, search = 0;
};

// The builders share ownership of the counters, so a builder that still runs after its test model
// is gone has something to count in.
AppBuilders stampingBuilders(std::shared_ptr<Stamps> n) {
  AppBuilders b;
  b.balanceAndInsights = nullptr;  // the refresh then calls the stamping balance and insights
  b.balance = [n](std::optional<std::int64_t> limit, Context&, const AppPreferences&) {
    BalanceState s;
    s.rowLimit = limit;
    // Counted up before it is written, so the first build is balance#1 and no build has the number
    // 0.
    s.sections.push_back(EntrySection{.id = "balance#" + std::to_string(++n->balance)});
    return s;
  };
  b.insights = [n](Metric m, std::int64_t y, std::int64_t mo, Context&, const AppPreferences&) {
    Insights i;
    ++n->insights;
    // The indexes asked for are handed back, as the model compares them with the slides shown when
    // the result arrives.
    i.monthly.index = mo;
    i.yearly.index = y;
    // The title carries the metric the build was given, so a test can see which metric the applied
    // slides belong to.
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
    // The amount is the build's number; 0 therefore means that no recurrings of a stamping builder
    // were applied.
    s.stats.amount = ++n->recurrings;
    return s;
  };
  b.feedRows = [](std::int64_t current, Context&, const AppPreferences&) {
    FeedPage page;
    // Adds 20 rows to the limit it is given: the first page, from 0, is "page to 20" and sets the
    // limit to 20.
    page.rowLimit = current + 20;
    page.sections.push_back(EntrySection{.id = "page to " + std::to_string(current + 20)});
    return page;
  };
  b.search = [n](const std::string& q, bool, Context&) {
    ++n->search;
    // The query comes back as the section's id, so a late result can be told from the one for the
    // query now shown.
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
    // Given builders are used when both balance and materialize are set; otherwise the stamping
    // set replaces all of them. A test that wants to change one builder therefore starts from
    // stampingBuilders, or sets at least these two.
    if (!builders.balance || !builders.materialize) builders = stampingBuilders(stamps);
    return std::make_unique<AppViewModel>(
        AppViewModel::Dependencies{*store, prefStore, runtime, std::move(hooks), std::move(builders)});
  }
  static std::string balanceStamp(const AppViewModel& vm) {
    // Empty text stands for a balance without sections, as it is before the first one is applied.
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
  // Equality to the instant holds because the fixture's clock is pinned.
  EXPECT_EQ(vm->entry().date, clock.now());
  EXPECT_EQ(vm->updateTimestamp(), clock.now());
}

// A refresh that rebuilds the same states, or a setting set to what it is, tells nobody: an
// observer (a page) would only redraw what it shows already.
TEST_F(AppViewModelTest, ObserversHearOfAStateOnlyWhenItChanged) {
  AppBuilders fixed;  // builders that always build the same states
  fixed.balanceAndInsights = nullptr;
  fixed.balance = [](std::optional<std::int64_t> limit, Context&, const AppPreferences&) {
    BalanceState s;
    s.rowLimit = limit;
    return s;
  };
  fixed.insights = [](Metric, std::int64_t, std::int64_t, Context&, const AppPreferences&) { return Insights{}; };
  fixed.recurrings = [](Context&, const AppPreferences&) { return RecurringsState{}; };
  fixed.materialize = [](Container&) {};
  auto vm = makeModel({}, fixed);
  // This first refresh takes the model from its initial states to the built ones. The observer is
  // added after it, so the changes it makes are not counted.
  vm->send(action::RefreshScreens{});
  runtime.runUntilIdle();
  std::map<AppProperty, int> heard;
  vm->observe([&](AppProperty p, Animation) { ++heard[p]; });

  // The bar is shown from the start, so this sets what is already set.
  vm->send(action::ShowFloatingBar{true});
  vm->send(action::RefreshScreens{});
  runtime.runUntilIdle();
  EXPECT_EQ(heard.count(AppProperty::showFAB), 0u);
  EXPECT_EQ(heard.count(AppProperty::balance), 0u);
  EXPECT_EQ(heard.count(AppProperty::monthly), 0u);
  EXPECT_EQ(heard.count(AppProperty::recurrings), 0u);

  vm->send(action::ShowFloatingBar{false});
  vm->send(action::ShowFloatingBar{false});
  EXPECT_EQ(heard[AppProperty::showFAB], 1);
}

// A front end that answers a change with what it changed waits until the work is applied.
TEST_F(AppViewModelTest, IsBuildingUntilEveryStartedBuildIsAppliedOrDropped) {
  auto vm = makeModel();
  EXPECT_FALSE(vm->isBuilding());
  vm->send(action::RefreshScreens{});
  vm->send(action::RefreshScreens{});  // cancels the first
  EXPECT_TRUE(vm->isBuilding());
  // Runs one job of the cancelled refresh and lets the main queue take in its end. If the model
  // cleared its building mark on that, a front end would answer before the newer refresh was
  // applied.
  ASSERT_TRUE(runtime.runJob());
  runtime.mainQueue().runReady();
  EXPECT_TRUE(vm->isBuilding()) << "the newer refresh is still to come";
  runtime.runUntilIdle();
  EXPECT_FALSE(vm->isBuilding());
  EXPECT_EQ(balanceStamp(*vm), "balance#1");  // the cancelled one built nothing
}

TEST_F(AppViewModelTest, OnlyTheLastOfTwoQuickRefreshesIsApplied) {
  auto vm = makeModel();
  vm->send(action::SaveEntry{Uuid::random()});
  vm->send(action::SaveEntry{Uuid::random()});
  ASSERT_EQ(runtime.heldJobs(), 4u);  // each refresh in two parts
  // The second finishes first, then the first: the first was cancelled and must not overwrite it.
  runtime.runJob(3);
  // Jobs run from the back, so those still held keep their positions: 3 and 2 are the parts of the
  // second refresh, 1 and 0 those of the first.
  runtime.runJob(2);
  runtime.mainQueue().runReady();
  runtime.runJob(1);
  runtime.runJob(0);
  runtime.runUntilIdle();
  EXPECT_EQ(balanceStamp(*vm), "balance#1");  // the second job ran first, so it built #1
  EXPECT_EQ(vm->recurrings().stats.amount, 1);
  EXPECT_EQ(stamps->recurrings, 1);  // the cancelled one stopped before building everything
}

TEST_F(AppViewModelTest, TheBalanceShowsAsSoonAsItIsBuiltWhileTheOtherScreensAreBuiltBeside) {
  auto vm = makeModel();
  vm->send(action::RefreshScreens{});
  ASSERT_EQ(runtime.heldJobs(), 2u) << "the balance, and the other screens, at once";
  // Job 0 is the balance part. The job after it moves up to position 0, which the runJob(0)
  // further down relies on.
  runtime.runJob(0);
  runtime.mainQueue().runReady();
  EXPECT_EQ(balanceStamp(*vm), "balance#1");
  EXPECT_EQ(stamps->recurrings, 0);
  vm->send(action::RefreshScreens{});  // cancels both parts of the first
  runtime.runJob(0);                   // the first's other part: cancelled before it builds
  EXPECT_EQ(stamps->recurrings, 0);
  runtime.runUntilIdle();
  EXPECT_EQ(stamps->recurrings, 1);
  // The first refresh built and showed #1 before it was cancelled, so the second one's balance is
  // #2.
  EXPECT_EQ(balanceStamp(*vm), "balance#2");
}

TEST_F(AppViewModelTest, RefreshKeepsBalanceWhenAccountOrRowLimitChangedMeanwhile) {
  auto vm = makeModel();
  vm->send(action::RefreshScreens{});
  // Changed after the refresh took its inputs and before its balance is built. A balance for the
  // account selected earlier must not appear under the new one, while the recurrings do not depend
  // on the account.
  prefs.setSelectedAccountId("ABC");
  runtime.runUntilIdle();
  EXPECT_EQ(balanceStamp(*vm), "");             // dropped
  EXPECT_EQ(vm->recurrings().stats.amount, 1);  // applied

  vm->send(action::RefreshScreens{});
  vm->send(action::AddFeedRows{});  // pages the feed before the refresh ends
  runtime.runJob(1);
  runtime.mainQueue().runReady();
  runtime.runUntilIdle();
  // The page's rows stay: the refresh was sent when no limit was set, and its balance would take
  // back the rows just added.
  EXPECT_EQ(balanceStamp(*vm), "page to 20");
  EXPECT_EQ(vm->balance().rowLimit, 20);

  vm->send(action::RefreshScreens{});
  runtime.runUntilIdle();
  // The two earlier refreshes used up #1 and #2. This one is sent with the limit at 20 and keeps
  // it, so its balance goes in.
  EXPECT_EQ(balanceStamp(*vm), "balance#3");
  EXPECT_EQ(vm->balance().rowLimit, 20);
}

TEST_F(AppViewModelTest, RefreshKeepsInsightsWhenMetricOrIndexChangedMeanwhile) {
  auto vm = makeModel();
  vm->send(action::RefreshScreens{});
  // Set in the preferences without an action, so no new build is started and the slides stay empty
  // when the refresh's insights are dropped.
  prefs.setMetric(Metric::income);
  runtime.runUntilIdle();
  EXPECT_TRUE(vm->monthly().slides.empty());
  EXPECT_TRUE(vm->yearly().slides.empty());

  vm->send(action::RefreshScreens{});  // built for income, index 0
  // Month and year are judged apart: the month now shows -1 while the refresh built 0, but the
  // year is still at 0 as built.
  vm->send(action::SelectInsightsIndex{InsightsScope::monthly, -1});
  runtime.runUntilIdle();
  EXPECT_EQ(vm->monthly().index, -1);
  EXPECT_TRUE(vm->monthly().slides.empty());  // the month moved: dropped
  ASSERT_EQ(vm->yearly().slides.size(), 1u);  // the year did not: applied
  EXPECT_EQ(vm->yearly().slides[0].title, "income");
}

TEST_F(AppViewModelTest, RefreshRebuildsTheShownListOnlyIfItIsStillShown) {
  auto vm = makeModel();
  const Uuid groceries = Uuid::random();
  // Loading a list builds it within the send; the runtime has not run when #1 is expected.
  vm->send(action::LoadEntryList{groceries});
  EXPECT_EQ(vm->entryList().title, "list#1");

  vm->send(action::RefreshScreens{});
  runtime.runUntilIdle();
  EXPECT_EQ(vm->entryList().title, "list#2");
  EXPECT_EQ(vm->entryList().id, groceries);

  vm->send(action::RefreshScreens{});
  // Built at once as #3. Anything the held refresh builds later for groceries must not replace it.
  vm->send(action::LoadEntryList{Uuid::random()});  // another list is shown meanwhile
  runtime.runUntilIdle();
  EXPECT_EQ(vm->entryList().title, "list#3");

  vm->send(action::RefreshScreens{});
  // The list shown depends on the month's index too, so moving the month is enough to drop the
  // refresh's list though its id is unchanged.
  vm->send(action::SelectInsightsIndex{InsightsScope::monthly, -2});
  runtime.runUntilIdle();
  EXPECT_EQ(vm->entryList().title, "list#3");
}

TEST_F(AppViewModelTest, StaleSearchResultIsDropped) {
  auto vm = makeModel();
  // The query is trimmed at both ends, line breaks included, before it is stored.
  vm->send(action::Search{"  cof \n"});
  EXPECT_EQ(vm->search().query, "cof");
  vm->send(action::Search{"tea"});
  runtime.runJob(1);  // the newer search finishes first
  runtime.mainQueue().runReady();
  ASSERT_EQ(vm->search().sections.size(), 1u);
  EXPECT_EQ(vm->search().sections[0].id, "tea");
  runtime.runUntilIdle();  // the older one arrives late
  EXPECT_EQ(vm->search().sections[0].id, "tea");

  // Only blanks are left, which trim to nothing: the results are cleared at once and no job is
  // started.
  vm->send(action::Search{"   "});
  EXPECT_EQ(vm->search().query, "");
  EXPECT_TRUE(vm->search().sections.empty());
  EXPECT_EQ(runtime.heldJobs(), 0u);
}

TEST_F(AppViewModelTest, NextCurrencyCyclesThroughTheSelectedOnes) {
  CurrenciesState cs;
  cs.selected = {CurrencyItem{.code = "AUD"}, CurrencyItem{.code = "BRL"}, CurrencyItem{.code = "CAD"}};
  AppHooks hooks;
  // Returns the local list by reference to it, so a test step changes cs and sends LoadCurrencies
  // to change what the model has selected.
  hooks.currencies = [&cs](Context&, const AppPreferences&) { return cs; };
  hooks.editEntry = [](const EntryState& s, const EntryEdit& e) -> std::variant<EntryState, std::string> {
    EntryState next = s;
    // Handles a currency edit alone; std::get throws for an edit of another kind, so this model is
    // sent no others.
    next.currency = std::get<edit::SetCurrency>(e).code;
    return next;
  };
  auto vm = makeModel(hooks);
  vm->send(action::LoadCurrencies{});

  vm->send(action::NextCurrency{});  // no editor currency: nothing
  EXPECT_EQ(vm->entry().currency, std::nullopt);

  vm->send(action::EditEntry{edit::SetCurrency{"BRL"}}).refused;
  // BRL is second of AUD, BRL, CAD, so the next is CAD, and the one after the last wraps round to
  // AUD.
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, "CAD");
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, "AUD");

  vm->send(action::EditEntry{edit::SetCurrency{"EUR"}}).refused;  // not among the selected ones
  // There is no next one for a currency outside the list, so the editor keeps EUR instead of
  // jumping to the first.
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, "EUR");

  cs.selected = {CurrencyItem{.code = "AUD"}};
  vm->send(action::LoadCurrencies{});
  vm->send(action::EditEntry{edit::SetCurrency{"AUD"}}).refused;
  // With one currency selected, the next after AUD is AUD again.
  vm->send(action::NextCurrency{});
  EXPECT_EQ(vm->entry().currency, "AUD");
}

TEST_F(AppViewModelTest, DeleteWithoutATargetStillReloadsAccountsAndRefreshes) {
  int deletes = 0, accountLoads = 0;
  AppHooks hooks;
  hooks.deleteEntry = [&](Context&, const Uuid&) {
    ++deletes;
    return ChangeResult{};
  };
  AppBuilders builders = stampingBuilders(stamps);
  builders.accounts = [&](Context&, const AppPreferences&) {
    ++accountLoads;
    return AccountsState{};
  };
  auto vm = makeModel(hooks, builders);
  // No dialog named an entry, so the hook is not called; the accounts are still loaded and a
  // refresh queued.
  vm->send(action::DeleteEntry{});
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(accountLoads, 1);
  EXPECT_EQ(runtime.heldJobs(), 2u);  // the refresh's two parts

  // Opening the dialog sets the entry that the next DeleteEntry takes as its target.
  vm->send(action::ShowEntryDialog{Uuid::random()});
  EXPECT_TRUE(vm->showDeleteConfirmation());
  vm->send(action::DeleteEntry{});
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(accountLoads, 2);
}

TEST_F(AppViewModelTest, FeedbackBannerNeedsFourEntriesAndNoRecentReview) {
  auto vm = makeModel();
  // Three entries are one short of what the banner needs, with no review date set that could be
  // the reason instead.
  for (int i = 0; i < 3; ++i) ctx.insert(Entry::create());
  ctx.save();

  vm->send(action::RefreshScreens{});
  runtime.runUntilIdle();
  EXPECT_FALSE(vm->isFeedbackBanner());

  ctx.insert(Entry::create());
  ctx.save();
  struct Case {
    std::optional<Date> review;
    bool banner;
  };
  const Date nowDate = clock.now();
  // No review at all allows the banner, one 30 days old forbids it and one 95 days old allows it
  // again, so the waiting time ends somewhere between the two.
  for (const Case& c : {Case{std::nullopt, true}, Case{nowDate - std::chrono::hours(24 * 30), false},
                        Case{nowDate - std::chrono::hours(24 * 95), true}}) {
    prefs.setReviewTimestamp(c.review);
    vm->send(action::RefreshScreens{});
    runtime.runUntilIdle();
    EXPECT_EQ(vm->isFeedbackBanner(), c.banner);
  }
}

TEST_F(AppViewModelTest, FeedbackAnswersStoreTheReviewDateAndHideTheBanner) {
  for (int i = 0; i < 4; ++i) ctx.insert(Entry::create());
  ctx.save();
  using Answer = AppViewModel::FeedbackAnswer;
  for (Answer answer : {Answer::absolutely, Answer::shareThoughts, Answer::notNow}) {
    auto vm = makeModel();
    // The preferences outlive the model of the round before, whose answer stored today's date;
    // without this the banner would not show in the second round.
    prefs.setReviewTimestamp(std::nullopt);
    // A front end's start checks the rule without a whole refresh.
    vm->send(action::CheckFeedbackBanner{});
    ASSERT_TRUE(vm->isFeedbackBanner());

    vm->send(action::AnswerFeedbackBanner{answer});
    EXPECT_EQ(prefs.reviewTimestamp(), clock.now());
    // The two that open something outside the app wait a moment before the banner goes.
    EXPECT_EQ(vm->isFeedbackBanner(), answer != Answer::notNow);
    // Exactly the delay of the action that hides the banner, so an action due at this instant must
    // count as due.
    runtime.advance(std::chrono::milliseconds(300));
    runtime.runUntilIdle();
    EXPECT_FALSE(vm->isFeedbackBanner());
    // A refresh keeps it away.
    vm->send(action::RefreshScreens{});
    runtime.runUntilIdle();
    EXPECT_FALSE(vm->isFeedbackBanner());
  }
}

// An update changes the model's state at once and hands back the work it leaves as values: a
// front end (or a test) may look at it, and nothing of it runs until it is run.
TEST_F(AppViewModelTest, UpdateLeavesItsWorkAsEffectsThatRunOnlyWhenRun) {
  for (int i = 0; i < 4; ++i) ctx.insert(Entry::create());
  ctx.save();
  auto vm = makeModel();
  using effect::Build;
  using effect::BuildKind;

  // Unlike send, update does not start the work it leaves; the caller holds the effects and passes
  // them to run.
  auto metric = vm->update(action::SelectMetric{Metric::income});
  EXPECT_EQ(prefs.metric(), Metric::income) << "the state changes within the update";
  ASSERT_EQ(metric.effects.size(), 1u);
  EXPECT_EQ(std::get<Build>(metric.effects[0]), Build{BuildKind::insights});
  // The drain finds no job, because the effect has not been handed to the model yet.
  runtime.runUntilIdle();
  EXPECT_EQ(stamps->insights, 0) << "no build before the effect runs";
  vm->run(metric.effects);
  runtime.runUntilIdle();
  EXPECT_EQ(stamps->insights, 1);

  vm->send(action::CheckFeedbackBanner{});
  ASSERT_TRUE(vm->isFeedbackBanner());
  auto answer = vm->update(action::AnswerFeedbackBanner{AppViewModel::FeedbackAnswer::absolutely});
  ASSERT_EQ(answer.effects.size(), 1u);
  const auto& later = std::get<effect::Later>(answer.effects[0]);
  EXPECT_EQ(later.delay, std::chrono::milliseconds(300));
  EXPECT_TRUE(std::holds_alternative<action::HideFeedbackBanner>(later.action));
  // 400 ms is past the 300 ms delay, so a timer started by the update itself would have hidden the
  // banner by now.
  runtime.advance(std::chrono::milliseconds(400));
  runtime.runUntilIdle();
  EXPECT_TRUE(vm->isFeedbackBanner()) << "a later action not run is never sent";

  // Moving to another slide changes the index and asks for no build; a front end sends
  // UpdateInsights for that.
  EXPECT_TRUE(vm->update(action::SelectInsightsIndex{InsightsScope::monthly, 2}).effects.empty());
  EXPECT_EQ(vm->monthly().index, 2);
}

TEST_F(AppViewModelTest, FailedBuildsLogTheirLineAndKeepTheState) {
  AppBuilders builders = stampingBuilders(stamps);
  // The explicit return type is needed, since a body that only throws would give the lambda the
  // type void, which does not fit the builder.
  builders.balance = [](std::optional<std::int64_t>, Context&, const AppPreferences&) -> BalanceState {
    throw StoreError("disk I/O error");
  };
  auto vm = makeModel({}, builders);
  vm->send(action::LoadBalance{});
  vm->send(action::UpdateBalance{});
  vm->send(action::RefreshScreens{});
  runtime.runUntilIdle();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed loading balance: disk I/O error",
                                                 "Failed updating balance: disk I/O error",
                                                 "Failed updating screens: disk I/O error"}));
  // The recurrings belong to the refresh's other part, which has nothing wrong with it; half a
  // refresh on the screen would mix old and new data.
  EXPECT_EQ(vm->recurrings().stats.amount, 0);  // nothing of the failed refresh was applied
}

TEST_F(AppViewModelTest, AFailedPartOfTheRefreshKeepsTheOtherPartFromApplying) {
  AppBuilders builders = stampingBuilders(stamps);
  builders.insights = [](Metric, std::int64_t, std::int64_t, Context&, const AppPreferences&) -> Insights {
    throw StoreError("disk I/O error");
  };
  auto vm = makeModel({}, builders);
  vm->send(action::RefreshScreens{});
  ASSERT_EQ(runtime.heldJobs(), 2u);
  // The reverse of the test above. The balance part is still held, and when its turn comes it must
  // stop before building, without a second line in the log.
  runtime.runJob(1);  // the other screens fail first
  runtime.runUntilIdle();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Failed updating screens: disk I/O error"}));
  EXPECT_EQ(balanceStamp(*vm), "");
  EXPECT_EQ(stamps->balance, 0);
}

TEST_F(AppViewModelTest, OpenEntryAndLoadDataFollowTheStore) {
  auto vm = makeModel();
  auto e = Entry::create();
  store->mainContext().insert(e);
  store->mainContext().save();

  // An id the store does not know leaves the sheet closed and is no error.
  vm->send(action::OpenEntry{Uuid::random()});
  EXPECT_FALSE(vm->sheet().has_value());
  vm->send(action::OpenEntry{e->id()});
  ASSERT_TRUE(vm->sheet().has_value());
  EXPECT_EQ(vm->sheet()->identity(), "entry:" + e->id().toString());

  prefs.setUseAccounts(false);
  // Loads within the send: the runtime is not run, yet the month's slide is there.
  vm->send(action::LoadData{});
  EXPECT_EQ(balanceStamp(*vm), "");  // accounts off: no balance
  EXPECT_EQ(vm->monthly().slides.size(), 1u);
}

TEST_F(AppViewModelTest, ObserversHearEveryAssignment) {
  auto vm = makeModel();
  std::vector<AppProperty> heard;
  int id = vm->observe([&](AppProperty p, Animation) { heard.push_back(p); });
  vm->send(action::ShowEntryDialog{Uuid::random()});
  vm->send(action::ShowFloatingBar{false});
  vm->unobserve(id);
  vm->send(action::ShowFloatingBar{true});
  // The order is part of the check: the entry to delete is set before the confirmation is shown,
  // so an observer that opens the dialog finds its target. The last action comes after unobserve
  // and is not heard.
  EXPECT_EQ(heard, (std::vector<AppProperty>{AppProperty::entryToDelete, AppProperty::showDeleteConfirmation,
                                             AppProperty::showFAB}));
}

// The one rule for everything built in the background: a part built from inputs that have changed
// since is dropped, the others go in.
TEST_F(AppViewModelTest, BuiltResultsApplyOnlyWhileTheirInputsHold) {
  struct Case {
    const char* name;
    std::function<void(AppViewModel&)> change;
    // True where the part is expected to go in after the change, false where it must be dropped.
    bool balance, monthly, yearly, list, search;
  };
  const Uuid listed = Uuid::random();
  const Case cases[] = {
      {"nothing changed", [](AppViewModel&) {}, true, true, true, true, true},
      {"another account", [](AppViewModel& vm) { vm.send(action::SelectAccount{Uuid::random()}); }, false, true, true,
       true, true},
      {"feed paged",
       [](AppViewModel& vm) {
         // A page built from the inputs of this moment goes in and raises the row limit to 40, so
         // the balance built from the earlier limit no longer fits.
         AppViewModel::Built page;
         page.feedPage = FeedPage{{}, 40};
         vm.applyBuilt(vm.currentInputs(), std::move(page));
       },
       false, true, true, true, true},
      {"other metric", [](AppViewModel& vm) { vm.send(action::SelectMetric{Metric::income}); }, true, false, false,
       false, true},
      {"month moved",
       [](AppViewModel& vm) {
         // The list loaded for this test is a monthly one, so it goes with the month's slides; the
         // year's slides still fit.
         vm.send(action::SelectInsightsIndex{InsightsScope::monthly, -1});
       },
       true, false, true, false, true},
      {"year moved",
       [](AppViewModel& vm) {
         // The monthly list does not depend on the year's index, so the yearly slides alone are
         // dropped.
         vm.send(action::SelectInsightsIndex{InsightsScope::yearly, -1});
       },
       true, true, false, true, true},
      {"other list", [](AppViewModel& vm) { vm.send(action::LoadEntryList{Uuid::random()}); }, true, true, true, false,
       true},
      {"new search", [](AppViewModel& vm) { vm.send(action::Search{"tea"}); }, true, true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's preferences, and some of them change the metric or the
    // account; both are put back before the model is made.
    prefs.setMetric(Metric::expense);
    prefs.setSelectedAccountId(std::nullopt);
    auto vm = makeModel();
    // A query and a list must be on show, or there would be nothing for the built results to
    // match.
    vm->send(action::Search{"cof"});
    vm->send(action::LoadEntryList{listed});
    // Taken before the change, as a background build takes its inputs before it starts.
    const AppViewModel::Inputs from = vm->currentInputs();
    c.change(*vm);

    AppViewModel::Built built;
    // The parts repeat the limit and indexes they were built from, so a refusal comes from the
    // change alone and not from a mismatch in the test's data.
    built.balance = BalanceState{{}, {EntrySection{.id = "built"}}, from.rowLimit};
    built.monthly = InsightsState{.index = from.monthlyIndex, .hasEntries = true};
    built.yearly = InsightsState{.index = from.yearlyIndex, .hasEntries = true};
    built.entryList = EntryListState{.id = listed, .title = "built", .period = Period::monthly};
    built.searchSections = std::vector<EntrySection>{EntrySection{.id = "built"}};
    built.recurrings = RecurringsState{.period = "built"};
    vm->applyBuilt(from, std::move(built));

    EXPECT_EQ(balanceStamp(*vm) == "built", c.balance);
    EXPECT_EQ(vm->monthly().hasEntries, c.monthly);
    EXPECT_EQ(vm->yearly().hasEntries, c.yearly);
    EXPECT_EQ(vm->entryList().title == "built", c.list);
    EXPECT_EQ(!vm->search().sections.empty() && vm->search().sections[0].id == "built", c.search);
    EXPECT_EQ(vm->recurrings().period, "built") << "recurrings always go in";
    // Runs the jobs the actions left, such as the searches, so that none is still held when the
    // model of this case goes.
    runtime.runUntilIdle();
  }
}

TEST_F(AppViewModelTest, InsightsBuiltForAnEarlierSlideAreDropped) {
  auto vm = makeModel();
  vm->send(action::SelectInsightsIndex{InsightsScope::monthly, -1});
  vm->send(action::UpdateInsights{});
  vm->send(action::SelectInsightsIndex{InsightsScope::monthly, -2});  // swiped on before the first build ended
  vm->send(action::UpdateInsights{});
  // Job 0 is the build for -1. Its result arrives while -2 is shown and must not fill that slide.
  runtime.runJob(0);
  runtime.mainQueue().runReady();
  EXPECT_TRUE(vm->monthly().slides.empty()) << "built for -1 while -2 is shown";
  runtime.runUntilIdle();
  EXPECT_EQ(vm->monthly().index, -2);
  EXPECT_EQ(vm->monthly().slides.size(), 1u);
}

TEST(SettingsPathTest, EncodesAsOneKeyAndRejectsOthers) {
  EXPECT_EQ(encodeSettingsPath(SettingsPath::categories), R"({"categories":{}})");
  EXPECT_EQ(decodeSettingsPath(R"({"accounts":{}})"), SettingsPath::accounts);
  // No key and two keys are refused with the same message, since the path is the object's one key.
  for (const char* bad : {"{}", R"({"currency":{},"accounts":{}})"}) {
    try {
      decodeSettingsPath(bad);
      // Reached when nothing was thrown. An exception of another type is not caught below and
      // fails the test by itself.
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
  }
}

TEST(ContentSheetTest, Identities) {
  const Uuid entry = Uuid::random(), category = Uuid::random();
  EXPECT_EQ((ContentSheet{ContentSheet::EntryCase{entry}}.identity()), "entry:" + entry.toString());
  // A category's budget is known by the category, and its second value, 0 here, does not show in
  // the identity. A monthly budget has a prefix of its own and is told apart by its number, here
  // 42.
  EXPECT_EQ((ContentSheet{ContentSheet::BudgetCase{CategoryBudgetMode{category, 0}}}.identity()),
            "budget-category:" + category.toString());
  EXPECT_EQ((ContentSheet{ContentSheet::BudgetCase{MonthlyBudgetMode{42}}}.identity()), "budget:42");
  EXPECT_EQ((ContentSheet{ContentSheet::CurrencyCase{"EUR"}}.identity()), "currency:EUR");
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
    // Changes the balance behind the main context, whose own record of the account was read with
    // 100 and is still held by the test.
    auto background = store->newContext();
    fetchAllAccounts(*background)[0]->setBalance(40);
    background->save();
  }
  double seen = 0;
  AppHooks hooks;
  hooks.deleteEntry = [&](Context&, const Uuid&) {
    // Reads the record at hand instead of fetching it again: 40 is seen only if the model brought
    // the main context up to date before it called the hook. A hook working from 100 would write a
    // wrong balance back.
    seen = account->balance();
    return ChangeResult{};
  };
  auto withHook = makeModel(hooks);
  // Without a target the hook would not run and seen would stay 0.
  withHook->send(action::ShowEntryDialog{Uuid::random()});
  withHook->send(action::DeleteEntry{});
  EXPECT_EQ(seen, 40);
}

}  // namespace
}  // namespace brellow

namespace brellow {
namespace {

// A front end may drop its model (a browser session that expired) while the model's background
// work still runs, and may stop the runtime before or after that.
TEST(AppViewModelLifetime, ModelAndRuntimeMayGoInEitherOrderWhileWorkRuns) {
  for (bool modelFirst : {true, false}) {
    SCOPED_TRACE(modelFirst ? "model first" : "runtime first");
    test::StoreSetup setup;
    // Two workers are the least that will do: both parts of the refresh block in a builder at the
    // same time, and with one worker the wait for the second would never end.
    auto runtime = std::make_unique<RealRuntime>(2);
    // Both parts of the refresh are held in their first builder, one on each worker.
    std::latch building(2), release(1);
    auto stamps = std::make_shared<Stamps>();
    AppBuilders builders = stampingBuilders(stamps);
    // The latches are locals taken by reference, so no worker may still be in a builder when the
    // round ends. Both branches open release before they stop the runtime, as a worker blocked
    // there could not finish.
    builders.balance = [&](std::optional<std::int64_t>, Context&, const AppPreferences&) {
      building.count_down();
      release.wait();
      return BalanceState{};
    };
    builders.insights = [&](Metric, std::int64_t, std::int64_t, Context&, const AppPreferences&) {
      building.count_down();
      release.wait();
      return Insights{};
    };
    auto vm = std::make_unique<AppViewModel>(
        AppViewModel::Dependencies{*setup.store, setup.prefStore, *runtime, {}, std::move(builders)});
    vm->send(action::Search{"coffee"});
    vm->send(action::RefreshScreens{});
    // Returns once both parts are inside their builders, so what is dropped next surely goes while
    // work is running.
    building.wait();
    if (modelFirst) {
      // The builders are still blocked here and are let go on the next line, so a model that
      // waited for them in its destructor would hang.
      vm.reset();
      release.count_down();
      runtime->runUntilIdle();
      runtime.reset();
      // The part held in the insights builder finds itself cancelled when it returns and does not
      // go on to the recurrings.
      EXPECT_EQ(stamps->recurrings, 0) << "a model that goes cancels its refresh";
    } else {
      release.count_down();
      runtime.reset();
      EXPECT_EQ(vm->recurrings().stats.amount, 0) << "nothing is applied once the runtime has stopped";
      // The runtime is gone by now, so the model must be able to go without calling it.
      vm.reset();
    }
  }
}

}  // namespace
}  // namespace brellow
