// The insights and the accounts overview over generated stores, each built on a fresh context as
// the background refresh and the first load do.
#include <benchmark/benchmark.h>

#include "bench_stores.h"
#include "core/accounts_overview.h"
#include "core/insights.h"
#include "core/recurrings.h"
#include "platform/preferences.h"
#include "records/container.h"

namespace brellow::bench {
namespace {

// The members are declared in the order they are built: AppPreferences is made from *store, so
// store has to be set first, and destruction runs the other way round.
struct Fixture {
  std::unique_ptr<Container> container;
  std::unique_ptr<Preferences> store;
  std::unique_ptr<AppPreferences> prefs;

  // The preferences file lies beside the store under a fixed name, so stores in the same folder
  // share it whatever their size.
  explicit Fixture(std::size_t entries) {
    const auto path = generatedStore(entries);
    container = openStore(path);
    store = std::make_unique<Preferences>(path.parent_path() / "bench-preferences.json");
    prefs = std::make_unique<AppPreferences>(*store);
  }
};

// The first argument is the number of transactions; for the second, 0 builds expenses and 1 builds
// incomes. The context is made inside the loop so that no round starts with records an earlier one
// loaded.
void BM_BuildInsights(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  const auto metric = state.range(1) == 0 ? Metric::expense : Metric::income;
  for (auto _ : state) {
    auto ctx = f.container->newContext();
    auto insights = buildInsights(metric, 0, 0, *ctx, *f.prefs);
    benchmark::DoNotOptimize(insights.monthly.slides.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// ArgsProduct crosses both lists: 2 sizes by 2 metrics give 4 runs, or 6 with the million
// included. The variable only has to exist, so even a value of 0 adds the million.
BENCHMARK(BM_BuildInsights)
    ->ArgsProduct({std::getenv("BRELLOW_BENCH_1M") ? std::vector<std::int64_t>{10'000, 100'000, 1'000'000}
                                                   : std::vector<std::int64_t>{10'000, 100'000},
                   {0, 1}})
    ->ArgNames({"entries", "income"})
    ->Unit(benchmark::kMillisecond);

void BM_BuildAccounts(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto ctx = f.container->newContext();
    auto accounts = buildAccounts(*ctx, *f.prefs);
    benchmark::DoNotOptimize(accounts.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildAccounts)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// The refresh builds both: their sum is what the insights screen waits for.
void BM_BuildInsightsAndRecurrings(benchmark::State& state) {
  Fixture f(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Both builds share one context, as they do in AppViewModel::updateInsights.
    auto ctx = f.container->newContext();
    auto insights = buildInsights(Metric::expense, 0, 0, *ctx, *f.prefs);
    auto recurrings = buildRecurrings(*ctx, *f.prefs);
    benchmark::DoNotOptimize(insights.monthly.rows.data());
    benchmark::DoNotOptimize(recurrings.sections.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildInsightsAndRecurrings)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow::bench
