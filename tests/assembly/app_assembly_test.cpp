/*
 * Checks the app view model as the assembly code puts it together, over a seeded store and with a
 * runtime that runs background jobs when a test drains it. The tests send actions or run the start
 * sequence, then compare the model's state with the store, which is read through a context of its
 * own. Store, preferences, clock and runtime belong to the fixture, so models made one after the
 * other in a test share them.
 */
#include "assembly/app_assembly.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/manual_runtime.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "records/queries.h"
#include "records/sample_data.h"
#include "support/fake_http_server.h"
#include "support/store_fixture.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;

// Keeps the order of the list, so a comparison also tells an appended currency from a sorted one.
std::vector<std::string> codes(const std::vector<CurrencyItem>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.code);
  return out;
}

// The result points into the list passed in, so it must not outlive that list; null means the code
// is not there.
const CurrencyItem* find(const std::vector<CurrencyItem>& list, const std::string& code) {
  for (const auto& c : list)
    if (c.code == code) return &c;
  return nullptr;
}

class AppAssemblyTest : public ::testing::Test, public test::StoreSetup {
 protected:
  ManualRuntime runtime;
  test::PinnedClock clock{dateFromSeconds(1'780'000'000)};  // 2026-05-28
  test::CapturedLog log;

  void SetUp() override { SampleData::seed(*store, "USD"); }

  std::unique_ptr<AppViewModel> makeModel() { return makeAppViewModel(*store, prefStore, runtime, Settings{}); }

  // What the store holds, read apart from the model's context.
  std::map<std::string, const Currency*> stored() {
    // Kept in a member because the returned pointers belong to this context; the next call
    // replaces it, so a map is used up before another is asked for.
    fresh = store->newContext();
    std::map<std::string, const Currency*> out;
    for (const Currency* c : fresh->fetch<Currency>()) out[c->code()] = c;
    return out;
  }
  std::unique_ptr<Context> fresh;
};

TEST_F(AppAssemblyTest, AModelWithoutListScreensSavesAndRefreshesWithoutBuildingThem) {
  Context& ctx = store->mainContext();
  auto repeating = Entry::create();
  ctx.insert(repeating);
  repeating->setAmount(5);
  repeating->setDate(clock.now());
  // An expense, which the recurrings show under the default metric.
  for (Category* c : fetchCategories(ctx))
    if (c->kind() == CategoryType::expense) repeating->setCategory(c);
  repeating->setRecurring("monthly");
  ctx.save();

  for (ListScreens screens : {ListScreens::built, ListScreens::none}) {
    SCOPED_TRACE(screens == ListScreens::built ? "built" : "none");
    auto vm = makeAppViewModel(*store, prefStore, runtime, Settings{}, ModelContext::shared, nullptr, screens);
    vm->send(action::RefreshScreens{});
    // For none this drain is the proof: a build queued by mistake would run here and fill the
    // sections.
    runtime.runUntilIdle();
    const bool built = screens == ListScreens::built;
    EXPECT_EQ(!vm->balance().sections.empty(), built);
    EXPECT_EQ(!vm->recurrings().sections.empty(), built);
    // The accounts overview, which commands read, is built either way.
    vm->send(action::LoadAccounts{});
    EXPECT_FALSE(vm->accounts().rows.empty());
  }
}

TEST_F(AppAssemblyTest, TheModelHasAQuietSyncMonitor) {
  auto vm = makeModel();
  ASSERT_NE(vm->cloudKit(), nullptr);
  runtime.advance(1s);
  EXPECT_FALSE(vm->cloudKit()->isImporting());
}

TEST_F(AppAssemblyTest, AddingAppendsUntilTheNextLoadAndTheLastSelectedStays) {
  auto vm = makeModel();
  vm->send(action::LoadCurrencies{});
  ASSERT_EQ(codes(vm->currencies().selected), std::vector<std::string>{"USD"});
  ASSERT_TRUE(find(vm->currencies().others, "AUD") && find(vm->currencies().selected, "USD"));

  vm->send(action::AddCurrency{"AUD"});
  // AUD stands behind USD because it was added last; the load below puts it in front.
  EXPECT_EQ(codes(vm->currencies().selected), (std::vector<std::string>{"USD", "AUD"}));
  EXPECT_EQ(find(vm->currencies().others, "AUD"), nullptr);
  EXPECT_TRUE(stored()["AUD"]->isSelected());
  EXPECT_EQ(runtime.heldJobs(), 0u);  // adding does not rebuild the screens
  vm->send(action::LoadCurrencies{});
  EXPECT_EQ(codes(vm->currencies().selected), (std::vector<std::string>{"AUD", "USD"}));

  vm->send(action::RemoveCurrency{"AUD"});
  EXPECT_EQ(codes(vm->currencies().selected), std::vector<std::string>{"USD"});
  // The removed currency goes to the end of the others, without a load to sort it in.
  EXPECT_EQ(vm->currencies().others.back().code, "AUD");
  EXPECT_FALSE(stored()["AUD"]->isSelected());
  EXPECT_TRUE(vm->dataRefreshTask().has_value());  // removing does

  // USD is now the last one selected, so the removal changes neither the screen nor the store.
  vm->send(action::RemoveCurrency{"USD"});
  EXPECT_EQ(codes(vm->currencies().selected), std::vector<std::string>{"USD"});
  EXPECT_TRUE(stored()["USD"]->isSelected());
  runtime.runUntilIdle();
}

TEST_F(AppAssemblyTest, TheStartRepairsTheDataBeforeTheFirstLoad) {
  // 159 defaults and 21 duplicates make a store that holds duplicates; one is a selected euro.
  {
    const auto& defaults = SampleData::currencyCodes();
    // Number 0 is a second EUR, selected; 1 to 20 double the defaults at those places, so the
    // store holds 159 + 21 = 180 currencies before the repair.
    for (std::size_t i = 0; i < 21; ++i) {
      auto c = Currency::create();
      ctx.insert(c);
      c->setCode(i == 0 ? "EUR" : defaults[i]);
      c->setIsSelected(i == 0);
    }
    ctx.save();
  }
  auto vm = makeModel();
  runStartSequence(*vm, nullptr);
  // The seeded EUR was not selected, so the duplicate's selection must survive the repair.
  EXPECT_EQ(codes(vm->currencies().selected), (std::vector<std::string>{"EUR", "USD"}));
  EXPECT_EQ(vm->currencies().selected.size() + vm->currencies().others.size(), SampleData::currencyCodes().size());
  for (Migration m : {Migration::doubledCurrencies, Migration::assignedIDs, Migration::removeExpiredRecurrings,
                      Migration::adjustCurrencySymbols})
    EXPECT_EQ(prefStore.object(std::string(flagKey(m))), PreferenceValue(true)) << flagKey(m);
  runtime.runUntilIdle();
}

TEST_F(AppAssemblyTest, TheRateUpdateRunsBehindTheStartAndReloadsOnlyAfterASuccess) {
  test::FakeHttpServer server(test::FakeHttpServer::always(R"({"rates":{"USD":1,"EUR":0.5}})"));
  CurrencyRatesManager rates(
      RatesService{server.baseUrl(), Secret("0123456789abcdef0123456789abcdef"), HttpOptions{500ms, 1000ms}});
  auto vm = makeModel();
  int currencyLoads = 0;
  vm->observe([&](AppProperty p, Animation) { currencyLoads += p == AppProperty::currencies; });

  runStartSequence(*vm, &rates);
  // The start is done and its screens are loaded while the update still waits for a worker.
  EXPECT_TRUE(server.targets().empty());
  EXPECT_FALSE(vm->currencies().selected.empty());
  const std::string neverUpdated = vm->currencies().ratesTimestamp;

  // Forgets the loads of the start itself, so what is counted next comes from the update.
  currencyLoads = 0;
  runtime.runUntilIdle();
  EXPECT_EQ(server.targets().size(), 1u);
  EXPECT_DOUBLE_EQ(stored()["EUR"]->rate(), 0.5);
  EXPECT_EQ(prefs.lastRatesUpdate(), secondsOf(clock.now()));
  EXPECT_EQ(currencyLoads, 1);
  EXPECT_NE(vm->currencies().ratesTimestamp, neverUpdated);

  // Later the same day the update has nothing to do, and nothing is reloaded for it.
  clock.clock().advance(std::chrono::hours(3));
  // The pinned time is 20:26:40 UTC, so three hours more give 23:26:40, still the same day; four
  // would pass midnight.
  runStartSequence(*vm, &rates);
  currencyLoads = 0;
  runtime.runUntilIdle();
  EXPECT_EQ(server.targets().size(), 1u);
  EXPECT_EQ(currencyLoads, 0);
}

}  // namespace
}  // namespace brellow
