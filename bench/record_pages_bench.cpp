// The settings, budget, accounts, categories and currencies pages of the web app in-process on a
// warm browser session over a generated store; and a file of every transaction imported through
// the import sheet into a new store.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "bench_stores.h"
#include "page_server.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/sample_data.h"

namespace brellow::bench {
namespace {

void BM_SettingsPage(benchmark::State& state) { servePage(state, "/settings"); }
BENCHMARK(BM_SettingsPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// On a copy of the generated store with a budget and a budget on every other expense category,
// so the page counts each one's spending of the month.
void BM_BudgetPage(benchmark::State& state) {
  const std::size_t entries = static_cast<std::size_t>(state.range(0));
  const auto source = generatedStore(entries);
  const auto store = source.parent_path() / ("budgeted-" + std::to_string(entries) + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::filesystem::path from = source.string() + suffix, to = store.string() + suffix;
    std::filesystem::remove(to);
    if (std::filesystem::exists(from)) std::filesystem::copy_file(from, to);
  }
  {
    auto container = openStore(store);
    Context& ctx = container->mainContext();
    auto budget = Budget::create();
    budget->setAmount(5000);
    ctx.insert(budget);
    int i = 0;
    for (Category* c : fetchCategories(ctx))
      if (c->kind() == CategoryType::expense && i++ % 2 == 0) c->setBudget(200);
    ctx.save();
  }
  PageServer s(store);
  for (auto _ : state) {
    web::WebResponse r = s.get("/budget");
    s.runtime.runUntilIdle();
    if (r.status != 200 || r.body.find("No Budget Yet") != std::string::npos) state.SkipWithError("no budget shown");
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_BudgetPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_AccountsPage(benchmark::State& state) { servePage(state, "/accounts"); }
BENCHMARK(BM_AccountsPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_CategoriesPage(benchmark::State& state) { servePage(state, "/categories"); }
BENCHMARK(BM_CategoriesPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_CurrenciesPage(benchmark::State& state) { servePage(state, "/currencies"); }
BENCHMARK(BM_CurrenciesPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// A 100k-row file: upload until the sheet's summary ("File Contains"), then "Save data" until
// the sheet is done, into a store that holds only the first start's records. Reported: the read as the time, the
// save as a counter.
void BM_WebImport(benchmark::State& state) {
  const std::string& csv = exportedRows(static_cast<std::size_t>(state.range(0)));
  std::string pattern = (std::filesystem::temp_directory_path() / "brellow-import-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  const std::filesystem::path folder = pattern;
  double saveSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto store = folder / ("target-" + std::to_string(round++) + ".sqlite");
    SampleData::seed(*openStore(store), "USD");
    PageServer s(store);
    s.get("/import");
    s.runtime.runUntilIdle();
    state.ResumeTiming();

    s.post("/import/file", {}, csv);
    s.runtime.runUntilIdle();
    web::WebResponse summary = s.get("/import/status");
    state.PauseTiming();
    if (summary.body.find("File Contains") == std::string::npos) state.SkipWithError("no summary");
    const auto saveStart = std::chrono::steady_clock::now();
    s.post("/import/save");
    s.runtime.runUntilIdle();
    saveSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
    state.ResumeTiming();
  }
  state.counters["save_ms"] = benchmark::Counter(saveSeconds * 1000 / double(round));
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_WebImport)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow::bench
