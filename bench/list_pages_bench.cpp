// The insights, entry list, recurrings and search pages of the web app in-process, on a warm
// browser session over a generated store; and the chart geometry on its own.
#include <benchmark/benchmark.h>

#include "bench_stores.h"
#include "page_server.h"
#include "platform/clock.h"
#include "screens/insights_chart.h"

namespace brellow::bench {
namespace {

void BM_InsightsHomeMonth(benchmark::State& state) { servePage(state, "/", {{"period", "monthly"}}, false); }
BENCHMARK(BM_InsightsHomeMonth)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_InsightsPageYear(benchmark::State& state) { servePage(state, "/insights", {{"period", "yearly"}}, true); }
BENCHMARK(BM_InsightsPageYear)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// The whole metric's list of the chosen month: the longest entry list a user opens.
void BM_EntryListPage(benchmark::State& state) { servePage(state, "/entries", {}, true); }
BENCHMARK(BM_EntryListPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

void BM_RecurringsPage(benchmark::State& state) { servePage(state, "/recurrings", {}, true); }
BENCHMARK(BM_RecurringsPage)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// From the typed text's post to the results fragment the page then asks for; the query changes
// every round so no result is reused.
void BM_SearchUntilResults(benchmark::State& state) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
  const char* queries[] = {"coffee", "rent", "12", "gro", "taxi", "salary"};
  std::size_t round = 0;
  for (auto _ : state) {
    web::WebResponse posted = s.post("/search/query", {{"q", queries[round++ % std::size(queries)]}});
    s.runtime.runUntilIdle();
    web::WebResponse r = s.get("/fragments/search");
    if (posted.status >= 400 || r.status != 200) state.SkipWithError("not answered");
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_SearchUntilResults)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// The ring and the year's bars from the model's own chart points.
void BM_InsightsChartGeometry(benchmark::State& state) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
  AppViewModel& vm = s.app->sessions().model(*s.app->sessions().find(s.session, now()));
  const auto monthPoints = vm.monthly().chart;
  const auto yearPoints = vm.yearly().chart;
  if (yearPoints.empty()) state.SkipWithError("no yearly points");
  for (auto _ : state) {
    auto sectors = web::pieSectors(monthPoints, 130, 96);
    auto bars = web::monthBars(yearPoints, 1000, web::BarBox{});
    benchmark::DoNotOptimize(sectors.data());
    benchmark::DoNotOptimize(bars.months.data());
  }
}
BENCHMARK(BM_InsightsChartGeometry)->Apply(entryCounts)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace brellow::bench
