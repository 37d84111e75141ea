#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/object_store.h"

namespace brellow::bench {

struct GeneratorOptions {
  std::size_t entries = 10'000;
  std::uint64_t seed = 42;
};

// Fills an empty store with the default data, a few more accounts and currencies, and
// `entries` transactions: expenses, incomes, transfers (each leg counts), repeating ones and
// notes, spread over years up to today, with account balances kept in step.
void generateStore(Container& container, const GeneratorOptions& options);

}  // namespace brellow::bench
