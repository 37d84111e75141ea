// The app model's own overhead, with an empty store: a general refresh round trip through the
// worker threads and back, and a cheap action.
#include <benchmark/benchmark.h>

#include "bench_stores.h"
#include "core/app_view_model.h"
#include "platform/preferences.h"
#include "records/container.h"

namespace brellow::bench {
namespace {

struct EmptyApp {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "brellow-bench-app";
  std::unique_ptr<Container> store;
  std::unique_ptr<Preferences> preferences;
  RealRuntime runtime;
  std::unique_ptr<AppViewModel> vm;

  EmptyApp() {
    std::filesystem::remove_all(dir);
    store = openStore(dir / "store.sqlite");
    preferences = std::make_unique<Preferences>(dir / "preferences.json");
    vm = std::make_unique<AppViewModel>(AppViewModel::Dependencies{*store, *preferences, runtime});
  }
  ~EmptyApp() {
    vm.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_RefreshScreensRoundTrip(benchmark::State& state) {
  EmptyApp app;
  for (auto _ : state) {
    app.vm->send(action::RefreshScreens{});
    app.runtime.runUntilIdle();
  }
}
BENCHMARK(BM_RefreshScreensRoundTrip)->Unit(benchmark::kMicrosecond);

// One general refresh over a generated store: balance, insights, recurrings and the banner's
// count, built in the background and applied.
void BM_RefreshScreensOverStore(benchmark::State& state) {
  const auto path = generatedStore(static_cast<std::size_t>(state.range(0)));
  auto store = openStore(path);
  Preferences preferences(path.parent_path() / ("refresh-prefs-" + std::to_string(state.range(0)) + ".json"));
  RealRuntime runtime;
  auto vm = std::make_unique<AppViewModel>(AppViewModel::Dependencies{*store, preferences, runtime});
  // As the app stands after its first load: the feed holds its first page.
  vm->send(action::LoadData{});
  runtime.runUntilIdle();
  for (auto _ : state) {
    vm->send(action::RefreshScreens{});
    runtime.runUntilIdle();
  }
  benchmark::DoNotOptimize(vm->balance().charts.data());
  vm.reset();
}
BENCHMARK(BM_RefreshScreensOverStore)->Apply(entryCounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SendCheapAction(benchmark::State& state) {
  EmptyApp app;
  const Uuid id = Uuid::random();
  for (auto _ : state) app.vm->send(action::ShowEntryDialog{id});
}
BENCHMARK(BM_SendCheapAction)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brellow::bench
