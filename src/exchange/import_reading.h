#pragma once

// The reading rules of an import: each row of a file becomes a transaction unless it is
// unreadable or already known, and the accounts and categories it names are looked up.

#include <optional>
#include <string_view>

#include "exchange/csv_reader.h"
#include "exchange/imported_records.h"
#include "platform/object_store.h"

namespace brellow {

// Walks the rows in file order against what the context's store holds. Touches nothing in the
// store; safe on a context of its own on a worker thread. A store that cannot be read counts
// as empty.
ImportFindings findImports(const CsvTable& table, Context& ctx);

// The Amount column: a plain "C" number (12.5, -3, 1e-05) after trimming, else the locale's
// reading of amount text, which gives 0 when nothing reads. Non-finite for "inf", "nan" and
// numbers too large for a double.
double readImportAmount(std::string_view text);

// The Date column in the current calendar, time zone and locale, as the start of that day.
std::optional<Date> readImportDate(std::string_view text);

}  // namespace brellow
