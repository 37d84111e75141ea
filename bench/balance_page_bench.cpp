// The web app's handler in-process, on a browser whose model has loaded: the root page and the
// balance fragment (what a live update fetches), a keypad key, and a save until the balance
// fragment is ready to push.
#include <benchmark/benchmark.h>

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

}  // namespace
}  // namespace brellow::bench
