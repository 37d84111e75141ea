#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/object_store.h"

namespace brellow::bench {

struct GeneratorOptions {
  std::size_t entries = 10'000;
  std::uint64_t seed = 42;
  // 0: one save in key order, which gives compact tables and indexes. N: saves of N transactions
  // in date order, as a store grows by a user's entries, with its pages spread over the file.
  std::size_t savesOf = 0;
};

// Fills an empty store with the default data, a few more accounts and currencies, and
// `entries` transactions: expenses, incomes, transfers (each leg counts), repeating ones and
// notes, spread over years up to today, with account balances kept in step.
void generateStore(Container& container, const GeneratorOptions& options);

}  // namespace brellow::bench
