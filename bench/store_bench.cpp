// The object store against plain SQLite: saving many new records, and fetching every
// transaction newest first with its account, category and currency resolved.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "bench_stores.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/records.h"

namespace brellow::bench {
namespace {

// Only the save is timed. Creating the store and the records, and removing them again, happens
// while the timer is paused.
void BM_SaveInsertingAll(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // The folder name depends on the size alone, so what an interrupted run left there is removed
    // before the store is opened.
    auto dir = std::filesystem::temp_directory_path() / ("brellow-save-" + std::to_string(n));
    std::filesystem::remove_all(dir);
    auto container = openStore(dir / "store.sqlite");
    auto ctx = container->newContext();
    auto account = Account::create();
    ctx->insert(account);
    for (std::size_t i = 0; i < n; ++i) {
      auto e = Entry::create();
      // The amounts repeat from 0.0 to 99.9: entry 1234 gets 234 / 10 = 23.4.
      e->setAmount(static_cast<double>(i % 1000) / 10);
      e->setNote("note " + std::to_string(i));
      e->setAccount(account.get());
      ctx->insert(e);
    }
    state.ResumeTiming();
    ctx->save();
    state.PauseTiming();
    // The context goes before the container it came from, and both go before the folder, so that
    // no open store has its files deleted.
    ctx.reset();
    container.reset();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The rounds are fixed at 3 because the library picks their number from the timed part alone, and
// the untimed setup would make many rounds slow.
BENCHMARK(BM_SaveInsertingAll)->Apply(entryCounts)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading a property of each related record makes the relationship resolve, and the sum gives
// those reads a result the compiler has to keep. An entry without an account, category or currency
// just adds nothing for it.
void BM_FetchAllNewestFirstResolved(benchmark::State& state) {
  auto path = generatedStore(static_cast<std::size_t>(state.range(0)));
  auto container = openStore(path);
  for (auto _ : state) {
    auto ctx = container->newContext();
    auto entries = fetchEntriesNewestFirst(*ctx);
    double sum = 0;
    for (auto* e : entries) {
      if (auto* a = e->account()) sum += static_cast<double>(a->order());
      if (auto* c = e->category()) sum += static_cast<double>(c->order());
      if (auto* cur = e->currency()) sum += cur->rate();
      sum += e->amount();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FetchAllNewestFirstResolved)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// The floor: the same columns through the SQLite C API into plain structs, relationships as keys.
struct PlainEntry {
  std::string id;
  double amount;
  std::int64_t date;
  std::string note;
  std::string recurring;
  std::int64_t currency, account, category, entry, inverseEntry;
};

// The statement must yield ten columns in the order they are read below. The connection is opened
// and set up once, outside the timing, while preparing, stepping and finalizing are part of every
// round.
void plainSelect(benchmark::State& state, const char* sql) {
  auto path = generatedStore(static_cast<std::size_t>(state.range(0)));
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  // The same connection settings as the store's own connections.
  sqlite3_exec(db, "PRAGMA cache_size = -65536; PRAGMA mmap_size = 134217728", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::vector<PlainEntry> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      PlainEntry p;
      p.id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      p.amount = sqlite3_column_double(st, 1);
      p.date = sqlite3_column_int64(st, 2);
      // SQLite returns a null pointer for a NULL text, which leaves the string empty here. The
      // pointer is good only until the next step, so the text is copied into the row.
      if (auto t = sqlite3_column_text(st, 3)) p.note = reinterpret_cast<const char*>(t);
      if (auto t = sqlite3_column_text(st, 4)) p.recurring = reinterpret_cast<const char*>(t);
      // A NULL key reads as 0, so a missing relationship needs no check of its own.
      p.currency = sqlite3_column_int64(st, 5);
      p.account = sqlite3_column_int64(st, 6);
      p.category = sqlite3_column_int64(st, 7);
      p.entry = sqlite3_column_int64(st, 8);
      p.inverseEntry = sqlite3_column_int64(st, 9);
      rows.push_back(std::move(p));
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(rows.data());
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The sorted variant is the one to compare with BM_FetchAllNewestFirstResolved, which also returns
// the newest first.
void BM_PlainSqliteSelect(benchmark::State& state) {
  plainSelect(state,
              "SELECT id, amount, date, note, recurring, currency, account, category, entry, inverseEntry "
              "FROM Entry ORDER BY date DESC");
}
BENCHMARK(BM_PlainSqliteSelect)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

// Without the sort, for reference.
void BM_PlainSqliteSelectUnsorted(benchmark::State& state) {
  plainSelect(state,
              "SELECT id, amount, date, note, recurring, currency, account, category, entry, inverseEntry FROM Entry");
}
BENCHMARK(BM_PlainSqliteSelectUnsorted)->Apply(entryCounts)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow::bench
