#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/object_store.h"

namespace brellow::bench {

// The path of a generated store with `entries` transactions, made once per process run in a
// temporary folder that is removed at exit, or kept in $BRELLOW_BENCH_STORES for later runs.
std::filesystem::path generatedStore(std::size_t entries);

// A CSV file of exactly `rows` rows: the export of a generated store a little larger than that
// (transfers take one row for two entries), cut after `rows` rows. Made once per process run.
const std::string& exportedRows(std::size_t rows);

// The store sizes a benchmark runs over: 10k and 100k, and 1M when $BRELLOW_BENCH_1M is set
// (its store takes about a minute to make).
inline void entryCounts(benchmark::internal::Benchmark* b) {
  b->Arg(10'000)->Arg(100'000);
  if (std::getenv("BRELLOW_BENCH_1M")) b->Arg(1'000'000);
}

}  // namespace brellow::bench
