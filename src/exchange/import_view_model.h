#pragma once

// One opening of the import: reads a chosen file, tells how many new transactions, accounts
// and categories it holds, and adds them to the store on request.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/imported_records.h"
#include "platform/object_store.h"

namespace brellow {

class ImportViewModel {
 public:
  // The result screens pushed after a read.
  enum class Path { file, error };

  std::vector<Path> path;
  bool isDocumentPicker = false;
  bool inProgress = false;
  std::vector<ImportedAccount> importedAccounts;
  std::vector<ImportedCategory> importedCategories;
  std::vector<ImportedEntry> importedEntries;
  // The rows of the last read that were left out, and why.
  SkippedRows skippedRows;
  bool isSaved = false;
  // Why the last read or save failed; for logs, never shown to the user.
  std::string failure;

  // What a read of a file found, as plain values.
  struct Read {
    bool empty = false;   // an empty text: nothing happens
    std::string failure;  // not empty: the file is rejected
    ImportFindings findings;
  };
  // The reading part of `parseCSV`, against the store as saved, on a context of its own: safe on
  // a worker thread, and touches no model.
  static Read readFile(std::string_view text, Container& container);
  // Shows a read as `parseCSV` does: the error screen, or the lists and the summary screen.
  void applyRead(Read read);

  // Checks the file and reads its rows on a context of its own, so the given context is not
  // touched. An empty text does nothing. A text the reader rejects, or a header of other
  // than ten columns, pushes `error`; otherwise the three lists and `skippedRows` are replaced,
  // skipped rows are logged ("Import: 2 rows skipped: ...") and `file` is pushed. `inProgress`
  // is clear afterwards in every case.
  void parseCSV(std::string_view text, Context& ctx);

  // Whether the summary offers saving: at least one new transaction or category.
  bool canSave() const { return !importedEntries.empty() || !importedCategories.empty(); }

  // Adds the lists to the store in one transaction and sets `isSaved`. A failure is logged
  // ("Failed saving imported data: ...") and leaves the store and the context as they were.
  // The context's accounts follow the balances the import moved.
  bool saveImported(Context& ctx);

  // The two halves of `saveImported`, for a front end that saves on a worker thread: the lists
  // are added to the store on a context of their own (the reason when that fails), then
  // `finishSave` on the caller's context takes in the new balances and sets `isSaved`.
  static std::optional<std::string> saveLists(Container& container, const std::vector<ImportedAccount>& accounts,
                                              const std::vector<ImportedCategory>& categories,
                                              const std::vector<ImportedEntry>& entries);
  bool finishSave(Context& ctx, std::optional<std::string> failure);

  // Writes the template file "brellow-template.csv" to `destination` (a folder or a file).
  // None after a failure, which is logged.
  std::optional<std::filesystem::path> shareTemplate(const std::filesystem::path& destination);
};

}  // namespace brellow
