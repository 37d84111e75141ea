// The balance page as the web app serves it, in-process: a browser whose model has loaded asks
// for the root page and for the balance fragment (what a live update fetches).
#include <benchmark/benchmark.h>

#include "bench_stores.h"
#include "platform/manual_runtime.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "screens/web_app.h"
#include "sync/local_only_cloud.h"

namespace brellow::bench {
namespace {

struct Server {
  std::unique_ptr<Container> container;
  std::unique_ptr<Preferences> preferences;
  ManualRuntime runtime;
  LocalOnlyCloud cloud;
  Settings settings;
  std::unique_ptr<web::WebApp> app;
  std::string session;

  explicit Server(std::size_t entries) : container(openStore(generatedStore(entries))) {
    preferences = std::make_unique<Preferences>(container->path().parent_path() /
                                                ("page-prefs-" + std::to_string(entries) + ".json"));
    AppPreferences(*preferences).setOnboarded(true);
    app = std::make_unique<web::WebApp>(web::WebApp::Dependencies{
        *container, *preferences, runtime, settings,
        web::Templates::load(std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates"), cloud, std::nullopt});
    web::WebResponse first = get("/");
    for (const auto& [name, value] : first.headers)
      if (name == "Set-Cookie") session = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
    runtime.runUntilIdle();
  }

  web::WebResponse get(const std::string& path) {
    web::WebRequest r;
    r.path = path;
    if (!session.empty()) r.sessionId = session;
    return app->handle(r);
  }
};

void serve(benchmark::State& state, const char* path) {
  Server s(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    web::WebResponse r = s.get(path);
    if (r.status != 200) state.SkipWithError("not answered");
    benchmark::DoNotOptimize(r.body.data());
  }
}

void BM_BalancePageRoot(benchmark::State& state) { serve(state, "/"); }
BENCHMARK(BM_BalancePageRoot)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_BalancePageFragment(benchmark::State& state) { serve(state, "/fragments/balance"); }
BENCHMARK(BM_BalancePageFragment)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow::bench
