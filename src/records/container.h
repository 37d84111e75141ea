#pragma once

#include <filesystem>
#include <memory>

#include "platform/object_store.h"

namespace brellow {

// Opens (or creates) the store file with the five record types; throws StoreError.
std::unique_ptr<Container> openStore(const std::filesystem::path& file, StoreAccess access = StoreAccess::automatic);

// The one container of the process. Set its file before first use; it is created on
// first use and, when that fails, the process logs why and exits with a non-zero code.
void setSharedStoreFile(const std::filesystem::path& file);
Container& sharedModelContainer();

}  // namespace brellow
