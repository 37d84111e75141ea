#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/object_store.h"

namespace brellow::bench {

// The path of a generated store with `entries` transactions, made once per process run
// in a temporary folder that is removed at exit.
std::filesystem::path generatedStore(std::size_t entries);

}  // namespace brellow::bench
