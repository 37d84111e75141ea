#pragma once

// Writes every transaction of the store into one CSV file: one line per expense, income or
// transfer (a transfer by its outgoing leg), newest first.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "platform/date.h"
#include "records/records.h"

namespace brellow {

// How the text cells are written. Text is always written as UTF-8: stored bytes that are not
// get U+FFFD in their place.
struct ExportOptions {
  // A text cell that a spreadsheet would run as a formula gets a single quote in front. The Date
  // and Amount cells never do: they are written by the export itself.
  bool safeFormulas = false;
};

struct ExportManager {
  // The whole file for these entries in this order, header included; no line feed after the
  // last line. Incoming transfer legs are left out.
  static std::string csvText(std::span<Entry* const> entries, const ExportOptions& options = {});

  // "brellow_dd-MM-yyyy.csv" for the day of `day`.
  static std::string fileName(Date day);

  // The file that `writeCSV` writes, as text. Throws StoreError.
  static std::string contextCsvText(Context& ctx, const ExportOptions& options = {});

  // Writes all entries of the context, newest first, to `destination` (a file, or a folder
  // that gets today's file name), replacing a file of the same name, atomically.
  // Returns the file written. Throws StoreError or FileOutputError.
  static std::filesystem::path writeCSV(Context& ctx, const std::filesystem::path& destination,
                                        const ExportOptions& options = {});

  // The same, but a failure is logged ("Error exporting: ...") and gives none.
  static std::optional<std::filesystem::path> exportCSV(Context& ctx, const std::filesystem::path& destination,
                                                        const ExportOptions& options = {});
};

}  // namespace brellow
