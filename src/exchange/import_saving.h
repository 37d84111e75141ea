#pragma once

// Turns what an import found into records: new accounts and categories after the existing
// ones, the transactions (a transfer as its two legs) and the balances they move.

#include <vector>

#include "exchange/imported_records.h"
#include "platform/object_store.h"

namespace brellow {

// Inserts everything into the context without saving it. Throws StoreError when the store
// cannot be read.
void insertImported(Context& ctx, const std::vector<ImportedAccount>& accounts,
                    const std::vector<ImportedCategory>& categories, const std::vector<ImportedEntry>& entries);

}  // namespace brellow
