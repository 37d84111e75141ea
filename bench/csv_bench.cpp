// The CSV exchange at 100k transactions: the export against the sqlite3 shell printing the
// same columns as CSV, and the import of a 100k-row file into an empty store and into a store
// that already holds every row.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <fstream>

#include "bench_stores.h"
#include "exchange/export_manager.h"
#include "exchange/import_view_model.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/sample_data.h"

namespace brellow::bench {
namespace {

constexpr std::size_t kEntries = 100'000;
constexpr std::size_t kRows = 100'000;

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brellow-csv-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// The folder is created on first use, shared by the benchmarks here, and removed when the process
// exits.
Scratch& scratch() {
  static Scratch s;
  return s;
}

// Adds user and system time, whole seconds first and then microseconds: 1 s + 500000 µs user and 0
// s + 250000 µs system give 1.75. The kernel counts only children that have ended and been waited
// for, which holds after std::system returns.
double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_ExportCsv(benchmark::State& state) {
  auto container = openStore(generatedStore(kEntries));
  const auto file = scratch().path / "export.csv";
  for (auto _ : state) {
    // A new context for each iteration keeps objects loaded by the previous one from shortening
    // the fetch. Creating and dropping it is part of the measured time.
    auto ctx = container->newContext();
    ExportManager::writeCSV(*ctx, file);
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same without the file: fetch and text only.
void BM_ExportCsvText(benchmark::State& state) {
  auto container = openStore(generatedStore(kEntries));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto ctx = container->newContext();
    bytes = ExportManager::csvText(fetchEntriesNewestFirst(*ctx)).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
BENCHMARK(BM_ExportCsvText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The same ten columns, newest first, from the sqlite3 shell in CSV mode (its own process).
void BM_Sqlite3ShellCsv(benchmark::State& state) {
  // The store is generated before the timed loop, so only the shell's run is measured.
  const auto store = generatedStore(kEntries);
  const auto out = scratch().path / "sqlite3.csv";
  // Rows with e.entry set are the receiving legs of transfers and are left out. The sending leg
  // reaches its partner through inverseEntry, and the partner's account fills the category columns
  // when there is no category. The stored date is divided by 1000000 because 'unixepoch' expects
  // whole seconds.
  const std::string sql =
      "SELECT strftime('%Y/%m/%d', e.date / 1000000, 'unixepoch', 'localtime'), a.icon, a.name, "
      "coalesce(c.icon, da.icon), coalesce(c.name, da.name), e.note, e.amount, cu.code, "
      "CASE WHEN e.inverseEntry IS NOT NULL THEN 'transfer' ELSE coalesce(c.type, 'expense') END, e.recurring "
      "FROM Entry e LEFT JOIN Account a ON a.key = e.account LEFT JOIN Category c ON c.key = e.category "
      "LEFT JOIN Entry d ON d.key = e.inverseEntry LEFT JOIN Account da ON da.key = d.account "
      "LEFT JOIN Currency cu ON cu.key = e.currency WHERE e.entry IS NULL ORDER BY e.date DESC";
  // The query sits in double quotes for the shell because its own text uses single quotes for SQL
  // strings; a double quote added to the query would end the argument early.
  const std::string command = "sqlite3 -csv -header '" + store.string() + "' \"" + sql + "\" > '" + out.string() + "'";
  // The shell's own processor time, for comparison with the export's CPU column on a busy machine.
  const double before = childCpuSeconds();
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("sqlite3 failed");
      break;
    }
  }
  // Seconds become milliseconds per iteration: 0.6 s of child time over 3 iterations reports 200.
  state.counters["shell_cpu_ms"] =
      benchmark::Counter((childCpuSeconds() - before) * 1000 / static_cast<double>(state.iterations()));
  // The error_code overload keeps a missing output file, as after a failed shell run, from
  // throwing.
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out, ec));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kEntries));
}
// The work happens in another process, so this process's own CPU time would miss it; wall time is
// what can be set against the export.
BENCHMARK(BM_Sqlite3ShellCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The store whose export the file of kRows rows is cut from.
const std::filesystem::path& importStore() {
  // The size must match the one exportedRows asks for, so that both get the same cached store and
  // the rows in the text really are duplicates of those in the copy.
  static const auto p = generatedStore(kRows + kRows / 20);
  return p;
}

// Times parsing and, if asked, saving; preparing and closing the store happen with the clock
// paused. The added counter comes from the last iteration, each of which starts from an equal
// store.
void runImport(benchmark::State& state, bool intoFilledStore, bool save = true) {
  const std::string& text = exportedRows(kRows);
  const auto folder = scratch().path / "import";
  std::size_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Clearing the folder removes the rows imported by the previous iteration, which would
    // otherwise turn new rows into duplicates.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (intoFilledStore) {
      // In write-ahead mode SQLite may hold committed pages in the -wal file, so the main file
      // alone could be an incomplete copy. Sidecar files that do not exist are skipped.
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::path from = importStore().string() + suffix;
        if (std::filesystem::exists(from))
          std::filesystem::copy_file(from, folder / ("store.sqlite" + std::string(suffix)));
      }
    }
    auto container = openStore(folder / "store.sqlite");
    // The copied store was already seeded when it was generated; only the empty one needs the base
    // records.
    if (!intoFilledStore) SampleData::seed(*container, "USD");
    Context& ctx = container->mainContext();
    state.ResumeTiming();

    ImportViewModel model;
    model.parseCSV(text, ctx);
    // Having nothing to save is not an error here; only a save that was tried and refused marks
    // the run.
    if (save && model.canSave() && !model.saveImported(ctx)) state.SkipWithError("save failed");
    added = model.importedEntries.size();

    state.PauseTiming();
    container.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(kRows);
  state.counters["added"] = static_cast<double>(added);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_ImportNewRows(benchmark::State& state) { runImport(state, false); }
BENCHMARK(BM_ImportNewRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reading and duplicate checks alone, without the save.
void BM_ImportNewRowsReadOnly(benchmark::State& state) { runImport(state, false, false); }
BENCHMARK(BM_ImportNewRowsReadOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ImportDuplicateRows(benchmark::State& state) { runImport(state, true); }
BENCHMARK(BM_ImportDuplicateRows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace brellow::bench
