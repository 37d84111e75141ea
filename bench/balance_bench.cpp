// The balance screen's builds over generated stores: the first load (charts over every
// transaction plus the newest 20 rows) and one more page of the feed.
#include <benchmark/benchmark.h>

#include "bench_stores.h"
#include "core/balance_feed.h"
#include "platform/preferences.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "records/queries.h"

namespace brellow::bench {
namespace {

struct Fixture {
  std::unique_ptr<Container> container;
  std::filesystem::path prefsFile;
  std::unique_ptr<Preferences> preferences;
  std::unique_ptr<AppPreferences> prefs;

  explicit Fixture(std::size_t entries) : container(openStore(generatedStore(entries))) {
    prefsFile = container->path().parent_path() / ("prefs-" + std::to_string(entries) + ".json");
    preferences = std::make_unique<Preferences>(prefsFile);
    prefs = std::make_unique<AppPreferences>(*preferences);
  }
};

void BM_BalanceBuild(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // A fresh context each time, as the background refresh makes one; its teardown is the
    // store's cost and is measured on its own below.
    auto ctx = f.container->newContext();
    BalanceState s = buildBalance(kFeedPageSize, *ctx, *f.prefs);
    benchmark::DoNotOptimize(s.sections.data());
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BalanceBuild)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_BalanceAddFeedRows(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto ctx = f.container->newContext();
    FeedPage page = addFeedRows(kFeedPageSize, *ctx, *f.prefs);
    benchmark::DoNotOptimize(page.sections.data());
  }
}
BENCHMARK(BM_BalanceAddFeedRows)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// What the build costs beyond the store: the fetch of every transaction alone, and the
// teardown of a context that holds them all.
void BM_BalanceStoreFetchOnly(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto ctx = f.container->newContext();
    auto entries = fetchEntriesNewestFirst(*ctx);
    benchmark::DoNotOptimize(entries.data());
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BalanceStoreFetchOnly)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_BalanceContextTeardown(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = f.container->newContext();
    auto entries = fetchEntriesNewestFirst(*ctx);
    state.ResumeTiming();
    ctx.reset();
  }
}
BENCHMARK(BM_BalanceContextTeardown)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow::bench
