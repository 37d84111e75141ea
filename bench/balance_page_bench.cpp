// The web app's handler in-process, on a browser whose model has loaded: the root page and the
// balance fragment (what a live update fetches), a keypad key, and a save until the balance
// fragment is ready to push.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <tuple>

#include "bench_stores.h"
#include "page_server.h"
#include "screens/event_stream.h"

namespace brellow::bench {
namespace {

void serve(benchmark::State& state, const char* path) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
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

// One key press of the keypad in an open sheet; a digit and the delete key take turns, so the
// amount never fills up.
void BM_EntryKeyPost(benchmark::State& state) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
  if (s.post("/entry/new").status != 200) state.SkipWithError("no sheet");
  bool digit = true;
  for (auto _ : state) {
    web::WebResponse r = s.post("/entry/key", {{"key", digit ? "5" : "delete"}});
    if (r.status != 200) state.SkipWithError("key refused");
    benchmark::DoNotOptimize(r.body.data());
    digit = !digit;
  }
}
BENCHMARK(BM_EntryKeyPost)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// From the save post to the balance fragment that the page's stream asks for: the save itself
// (its 0.4 s delay passes on the manual clock, costing nothing), the models' reload, the
// "balance" event and the fragment's rendering. Each round adds one transaction to the store.
void BM_EntrySaveUntilBalanceFragment(benchmark::State& state) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
  web::WebRequest streamRequest;
  streamRequest.path = "/events";
  streamRequest.sessionId = s.session;
  auto stream = s.app->openStream(streamRequest);
  if (!stream.channel) {
    state.SkipWithError("no event stream");
    return;
  }
  auto drain = [&] {
    bool balance = false;
    while (auto e = stream.channel->next(std::chrono::milliseconds(0))) balance = balance || e->name == "balance";
    return balance;
  };
  for (auto _ : state) {
    state.PauseTiming();
    s.post("/entry/new");
    s.post("/entry/key", {{"key", "7"}});
    s.runtime.runUntilIdle();
    drain();
    state.ResumeTiming();

    if (s.post("/entry/save").status != 200) state.SkipWithError("save refused");
    bool changed = false;
    for (int step = 0; step < 100 && !changed; ++step) {
      s.runtime.advance(std::chrono::milliseconds(step == 0 ? 400 : 10));
      s.runtime.runUntilIdle();
      changed = drain();
    }
    if (!changed) state.SkipWithError("no balance event");
    web::WebResponse r = s.get("/fragments/balance");
    if (r.status != 200) state.SkipWithError("no fragment");
    benchmark::DoNotOptimize(r.body.data());
  }
  s.app->closeStream(s.session, stream.channel);
}
BENCHMARK(BM_EntrySaveUntilBalanceFragment)->Apply(entryCounts)->Unit(benchmark::kMillisecond)->Iterations(10);

// The page's marks in a rendered balance screen, as the page reports them to the feed's refresh.
std::map<std::string, std::string> reportOf(const std::string& html) {
  std::map<std::string, std::string> report;
  auto after = [&](std::size_t from, std::string_view tag) {
    auto at = html.find(tag, from);
    if (at == std::string::npos) return std::make_pair(std::string(), std::string::npos);
    at += tag.size();
    return std::make_pair(html.substr(at, html.find('"', at) - at), at);
  };
  report["top"] = after(0, "id=\"balance-top\" data-v=\"").first;
  std::string& shown = report["shown"];
  for (auto [mark, at] = after(0, "-h\" data-v=\""); at != std::string::npos;
       std::tie(mark, at) = after(at, "-h\" data-v=\""))
    shown += mark;
  return report;
}

// The feed's refresh after one more page, on a page that has scrolled `state.range(1)` pages deep:
// what the server does between the new page's event and the page's swaps.
void BM_BalanceFeedRefreshAfterMore(benchmark::State& state) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
  for (std::int64_t page = 1; page < state.range(1); ++page) {
    s.post("/balance/more");
    s.runtime.runUntilIdle();
  }
  const auto report = reportOf(s.get("/fragments/balance").body);
  s.post("/balance/more");
  s.runtime.runUntilIdle();
  for (auto _ : state) {
    web::WebResponse r = s.post("/balance/feed", report);
    if (r.status != 200 || r.body.empty()) state.SkipWithError("no refresh");
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(BM_BalanceFeedRefreshAfterMore)->ArgsProduct({{100'000}, {1, 10, 50}})->Unit(benchmark::kMillisecond);

// The "more" post itself with the page it adds, until the model holds it (the event is sent then).
void BM_BalanceMoreUntilApplied(benchmark::State& state) {
  PageServer s(static_cast<std::size_t>(state.range(0)));
  for (std::int64_t page = 1; page < state.range(1); ++page) {
    s.post("/balance/more");
    s.runtime.runUntilIdle();
  }
  for (auto _ : state) {
    s.post("/balance/more");
    s.runtime.runUntilIdle();
  }
}
BENCHMARK(BM_BalanceMoreUntilApplied)->ArgsProduct({{100'000}, {50}})->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace brellow::bench
