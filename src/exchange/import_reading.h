#pragma once

// The reading rules of an import: each row of a file becomes a transaction unless it is
// unreadable or already known, and the accounts and categories it names are looked up.

#include <string>

#include "exchange/csv_reader.h"
#include "exchange/imported_records.h"
#include "platform/object_store.h"

namespace brellow {

// Walks the rows in file order against what the context's store holds. Touches nothing in the
// store; safe on a context of its own on a worker thread. A store that cannot be read counts
// as empty.
ImportFindings findImports(const CsvTable& table, Context& ctx);

// "2 rows skipped: 1 dated outside 1900-2200, 1 with an unknown Type", naming only the reasons
// that occurred; empty when nothing was skipped.
std::string skippedRowsText(const SkippedRows& skipped);

}  // namespace brellow
