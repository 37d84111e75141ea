#include "exchange/import_view_model.h"

#include <unordered_map>

#include "exchange/csv_format.h"
#include "exchange/csv_reader.h"
#include "exchange/csv_template.h"
#include "exchange/import_reading.h"
#include "exchange/import_saving.h"
#include "platform/log.h"
#include "records/records.h"

namespace brellow {

void ImportViewModel::parseCSV(std::string_view text, Context& ctx) {
  inProgress = true;
  failure.clear();
  if (withoutByteOrderMark(text).empty()) {
    inProgress = false;
    return;
  }
  CsvTable table;
  try {
    table = readCsv(text);
  } catch (const CsvError& e) {
    failure = e.what();
  }
  if (failure.empty() && table.header.size() != kCsvColumns.size())
    failure =
        "the header has " + std::to_string(table.header.size()) + " columns, not " + std::to_string(kCsvColumns.size());
  if (!failure.empty()) {
    path.push_back(Path::error);
    inProgress = false;
    return;
  }
  // The rows are read against the store as saved, on a context of their own.
  auto reading = ctx.container().newContext();
  ImportFindings found = findImports(table, *reading);
  importedAccounts = std::move(found.accounts);
  importedCategories = std::move(found.categories);
  importedEntries = std::move(found.entries);
  skippedRows = found.skipped;
  if (skippedRows.total() > 0) logLine("Import: " + skippedRowsText(skippedRows));
  inProgress = false;
  path.push_back(Path::file);
}

bool ImportViewModel::saveImported(Context& ctx) {
  inProgress = true;
  failure.clear();
  try {
    // Everything is built and saved on a context of its own: a failed save leaves nothing
    // behind, not even unsaved records in the caller's context. The caller's context takes in
    // the new balances as it does any other writer's.
    auto work = ctx.container().newContext();
    insertImported(*work, importedAccounts, importedCategories, importedEntries);
    work->save();
    ctx.mergeSavedChanges();
  } catch (const std::exception& e) {
    failure = e.what();
    logLine("Failed saving imported data: " + failure);
    inProgress = false;
    return false;
  }
  inProgress = false;
  isSaved = true;
  return true;
}

std::optional<std::filesystem::path> ImportViewModel::shareTemplate(const std::filesystem::path& destination) {
  try {
    return writeTemplate(destination);
  } catch (const std::exception& e) {
    logLine(std::string("CSV Export: error saving. ") + e.what());
    return std::nullopt;
  }
}

}  // namespace brellow
