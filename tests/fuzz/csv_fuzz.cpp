// libFuzzer target: arbitrary bytes through the CSV reader and the import's row handling.
// Built only with -DBRELLOW_FUZZ=ON (clang).
//
// Besides not crashing it checks one property: rows written back with the export's quoting
// (under the export's header) read back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/csv_format.h"
#include "exchange/csv_reader.h"
#include "exchange/import_saving.h"
#include "exchange/import_view_model.h"
#include "platform/calendar.h"
#include "platform/locale.h"
#include "records/container.h"
#include "records/records.h"

namespace {

using namespace brellow;

// A small store that rows can match or miss, made once per process.
struct FuzzStore {
  std::filesystem::path folder;
  std::unique_ptr<Container> store;

  FuzzStore() {
    // Another locale reads amounts and dates another way: BRELLOW_FUZZ_LOCALE=de_DE, for one.
    const char* locale = std::getenv("BRELLOW_FUZZ_LOCALE");
    const char* zone = std::getenv("BRELLOW_FUZZ_TIME_ZONE");
    setupLocale(locale ? locale : "en_US", zone ? zone : "UTC");
    std::string pattern = (std::filesystem::temp_directory_path() / "brellow-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    store = openStore(folder / "store.sqlite");
    Context& ctx = store->mainContext();
    auto usd = Currency::create();
    ctx.insert(usd);
    auto eur = Currency::create();
    eur->setCode("EUR");
    eur->setRate(0.9);
    ctx.insert(eur);
    auto bank = Account::create();
    bank->setName("Bank");
    bank->setCurrency(usd.get());
    ctx.insert(bank);
    auto food = Category::create();
    food->setName("Food");
    ctx.insert(food);
    auto e = Entry::create();
    e->setAmount(12.5);
    e->setDate(*localDate(2025, 3, 1, 10));
    e->setAccount(bank.get());
    e->setCategory(food.get());
    e->setCurrency(usd.get());
    ctx.insert(e);
    ctx.save();
  }
  ~FuzzStore() {
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

void readAndBuild(FuzzStore& f, std::string_view text) {
  ImportViewModel model;
  model.parseCSV(text, f.store->mainContext());
  if (model.inProgress) std::abort();
  if (model.path.empty() || model.path.back() != ImportViewModel::Path::file) return;
  // Build the records as a save would, then drop them unsaved.
  auto work = f.store->newContext();
  insertImported(*work, model.importedAccounts, model.importedCategories, model.importedEntries);
}

void checkRoundTrip(std::string_view text) {
  CsvTable table;
  try {
    table = readCsv(text);
  } catch (const CsvError&) {
    return;
  }
  std::string written(kCsvHeader);
  std::vector<std::vector<std::string>> kept;
  for (const auto& row : table.rows) {
    if (row.size() == 1 && row[0].empty()) continue;  // an empty line is no row
    written += '\n';
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) written += ',';
      appendCsvField(written, row[i]);
    }
    kept.push_back(row);
  }
  const CsvTable again = readCsv(written);
  if (again.rows != kept) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzStore f;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  readAndBuild(f, text);
  // Most random inputs never make a ten-column header: give them ours.
  readAndBuild(f, std::string(kCsvHeader) + "\n" + std::string(text));
  checkRoundTrip(text);
  return 0;
}
