#pragma once

// The merge rules that need to know what the records mean: a deletion that lost to a concurrent
// change is made again on the change's outcome, and two monthly budgets made at once become one.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/object_store.h"

namespace brellow {

// Deletes these records again, each through the rule its kind is deleted by (a transaction
// takes its balance effect back), so the deletion goes out with what the cloud holds now.
// Records that are gone already are skipped. Returns whether anything was deleted. Throws StoreError.
bool deleteAgain(Container& container, const std::vector<std::pair<RecordType, std::int64_t>>& records);

// When the store holds more than one monthly budget, keeps the one with the lowest key (the same
// one on every device) and deletes the others. Returns whether any went. Throws StoreError.
bool keepOneBudget(Container& container);

}  // namespace brellow
