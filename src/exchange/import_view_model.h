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

  // Writes the template file "brellow-template.csv" to `destination` (a folder or a file).
  // None after a failure, which is logged.
  std::optional<std::filesystem::path> shareTemplate(const std::filesystem::path& destination);
};

}  // namespace brellow
