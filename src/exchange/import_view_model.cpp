/*
 * Carries a CSV text into lists of new records and, on request, carries those lists into the
 * store. Each of the two jobs has a static half, which works on a context it opens from the
 * container and touches no member, and a member half, which moves the outcome into the view model
 * and clears `inProgress`. `parseCSV` and `saveImported` run both halves in turn on the calling
 * thread. A caller that runs a static half elsewhere has to set `inProgress` itself before
 * starting.
 */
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

ImportViewModel::Read ImportViewModel::readFile(std::string_view text, Container& container) {
  Read read;
  // A text that holds nothing but a byte order mark counts as empty too. It is kept apart from a
  // failure so that `applyRead` pushes no screen for it.
  if (withoutByteOrderMark(text).empty()) {
    read.empty = true;
    return read;
  }
  CsvTable table;
  try {
    table = readCsv(text);
  } catch (const CsvError& e) {
    read.failure = e.what();
    return read;
  }
  // Only the number of columns is compared, and before any row is read: a header of nine gives
  // "the header has 9 columns, not 10".
  if (table.header.size() != kCsvColumns.size()) {
    read.failure =
        "the header has " + std::to_string(table.header.size()) + " columns, not " + std::to_string(kCsvColumns.size());
    return read;
  }
  // The rows are read against the store as saved, on a context of their own.
  auto reading = container.newContext();
  read.findings = findImports(table, *reading);
  return read;
}

void ImportViewModel::applyRead(Read read) {
  failure = std::move(read.failure);
  inProgress = false;
  // An empty or rejected read returns before the lists are replaced, so those of an earlier read
  // stay as they were.
  if (read.empty) return;
  if (!failure.empty()) {
    path.push_back(Path::error);
    return;
  }
  importedAccounts = std::move(read.findings.accounts);
  importedCategories = std::move(read.findings.categories);
  importedEntries = std::move(read.findings.entries);
  skippedRows = read.findings.skipped;
  if (skippedRows.total() > 0) logLine("Import: " + skippedRowsText(skippedRows));
  path.push_back(Path::file);
}

void ImportViewModel::parseCSV(std::string_view text, Context& ctx) {
  inProgress = true;
  failure.clear();
  applyRead(readFile(text, ctx.container()));
}

std::optional<std::string> ImportViewModel::saveLists(Container& container,
                                                      const std::vector<ImportedAccount>& accounts,
                                                      const std::vector<ImportedCategory>& categories,
                                                      const std::vector<ImportedEntry>& entries) {
  try {
    // Everything is built and saved on a context of its own: a failed save leaves nothing
    // behind, not even unsaved records in the caller's context.
    auto work = container.newContext();
    // This only fills the work context; nothing reaches the store until `save`, so an exception
    // from either call leaves the store unchanged.
    insertImported(*work, accounts, categories, entries);
    work->save();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

bool ImportViewModel::finishSave(Context& ctx, std::optional<std::string> saveFailure) {
  inProgress = false;
  // A reason ends the call before the merge, since nothing new was saved that the caller's context
  // could take in.
  if (saveFailure) {
    failure = std::move(*saveFailure);
    logLine("Failed saving imported data: " + failure);
    return false;
  }
  failure.clear();
  // The caller's context takes in the new balances as it does any other writer's.
  ctx.mergeSavedChanges();
  isSaved = true;
  return true;
}

bool ImportViewModel::saveImported(Context& ctx) {
  inProgress = true;
  failure.clear();
  return finishSave(ctx, saveLists(ctx.container(), importedAccounts, importedCategories, importedEntries));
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
