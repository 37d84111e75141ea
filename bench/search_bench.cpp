// The search over every transaction: a word found in some notes, and an amount text that
// every transaction's money text has to be made for.
#include <benchmark/benchmark.h>

#include "bench_stores.h"
#include "core/entry_lists.h"
#include "records/container.h"

namespace brellow::bench {
namespace {

void searchFor(benchmark::State& state, const std::string& query) {
  auto container = openStore(generatedStore(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto ctx = container->newContext();
    auto sections = searchEntries(query, true, *ctx);
    benchmark::DoNotOptimize(sections.data());
    state.PauseTiming();
    ctx.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SearchNote(benchmark::State& state) { searchFor(state, "coffee"); }
BENCHMARK(BM_SearchNote)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_SearchAmount(benchmark::State& state) { searchFor(state, "12.5"); }
BENCHMARK(BM_SearchAmount)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow::bench
