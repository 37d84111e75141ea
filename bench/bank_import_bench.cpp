// A bank's CSV file of 100k rows (semicolons, decimal commas, dd.MM.yyyy, the bank's words in
// the header): the preview the import sheet shows (reading, finding the layout, booking and
// the duplicate check, nothing saved), the whole import into a store, and the same file again
// into the store that holds it (every row a duplicate).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "exchange/bank_import.h"
#include "exchange/import_view_model.h"
#include "platform/locale.h"
#include "records/container.h"
#include "records/queries.h"
#include "records/sample_data.h"

namespace brellow::bench {
namespace {

constexpr std::size_t kRows = 100'000;

// Built once, on the first call, and then shared by the benchmarks. The fixed seed gives the same
// amounts on each run of the same build.
const std::string& bankFile() {
  static const std::string text = [] {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> cents(-50'000, 50'000);
    std::string t =
        "Buchungstag;Wertstellung;Buchungstext;Auftraggeber / Begünstigter;Verwendungszweck;Betrag (EUR)\r\n";
    t.reserve(kRows * 80);
    for (std::size_t i = 0; i < kRows; ++i) {
      char day[16];
      // Days stay within 1 to 28, so the date exists in every month. Row 400 gives 09.03.2016: 400
      // % 28 is 8, 400 / 28 is 14 and leaves month 3, and 400 / 336 is 1.
      std::snprintf(day, sizeof day, "%02zu.%02zu.%04zu", 1 + i % 28, 1 + (i / 28) % 12, 2015 + (i / 336) % 10);
      int c = cents(random);
      // Keeps an amount of zero out of the file.
      if (c == 0) c = 1;
      char amount[32];
      // The sign is written apart from the digits because the division drops it below one euro:
      // -50 cents has 0 whole euros and must still print as -0,50.
      std::snprintf(amount, sizeof amount, "%s%d,%02d", c < 0 ? "-" : "", std::abs(c) / 100, std::abs(c) % 100);
      // Dates repeat after 3360 rows, but the number after Ref differs in each row, so no two rows
      // of the file are equal.
      t += std::string(day) + ";" + day + ";Lastschrift;Shop " + std::to_string(i % 500) + ";Ref " + std::to_string(i) +
           ";" + amount + "\r\n";
    }
    return t;
  }();
  return text;
}

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brellow-bank-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so path is taken from pattern only after the
    // call.
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Books into the first account, so the store must hold at least one; runBankImport seeds it before
// calling this.
BankImportRead preview(Context& ctx) {
  BankImportChoices choices;
  choices.accountKey = fetchAllAccounts(ctx).front()->storeKey();
  return readBankImport(bankFile(), choices, {}, ctx);
}

void runBankImport(benchmark::State& state, bool save, bool again) {
  LocaleScope locale{"de_DE", "Europe/Berlin"};
  // Generates the file now, so that its cost does not fall into the first timed iteration.
  bankFile();
  Scratch scratch;
  std::size_t added = 0, duplicates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts from a newly seeded store, so rows saved by the previous one cannot
    // count as duplicates.
    std::filesystem::remove_all(scratch.path / "store");
    std::filesystem::create_directories(scratch.path / "store");
    auto container = openStore(scratch.path / "store" / "store.sqlite");
    SampleData::seed(*container, "EUR");
    if (again) {
      auto ctx = container->newContext();
      // Saves the file once, untimed, for the timed read to meet again. A true result from
      // saveLists is treated as failure, here and below.
      if (ImportViewModel::saveLists(*container, {}, {}, preview(*ctx).booking.findings.entries))
        state.SkipWithError("save failed");
    }
    auto ctx = container->newContext();
    state.ResumeTiming();

    const BankImportRead read = preview(*ctx);
    if (save && read.canSave() && ImportViewModel::saveLists(*container, {}, {}, read.booking.findings.entries))
      state.SkipWithError("save failed");
    added = read.newCount();
    duplicates = read.booking.duplicates;

    // Teardown is left out of the timing, and the context goes before the container that made it.
    state.PauseTiming();
    ctx.reset();
    container.reset();
    state.ResumeTiming();
  }
  // The added and duplicate counts are those of the last iteration, not sums over all of them.
  state.counters["rows"] = static_cast<double>(kRows);
  state.counters["added"] = static_cast<double>(added);
  state.counters["duplicates"] = static_cast<double>(duplicates);
  state.counters["bytes"] = static_cast<double>(bankFile().size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRows));
}

void BM_BankCsvPreview(benchmark::State& state) { runBankImport(state, false, false); }
BENCHMARK(BM_BankCsvPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BankCsvImport(benchmark::State& state) { runBankImport(state, true, false); }
BENCHMARK(BM_BankCsvImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The timed part is the same as for the import above; only the store differs, as it already holds
// the file's rows.
void BM_BankCsvImportAgain(benchmark::State& state) { runBankImport(state, true, true); }
BENCHMARK(BM_BankCsvImportAgain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace brellow::bench
