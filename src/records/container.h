#pragma once

#include <filesystem>
#include <memory>

#include "platform/object_store.h"

namespace brellow {

// Opens (or creates) the store file with the five record types; throws StoreError.
std::unique_ptr<Container> openStore(const std::filesystem::path& file, StoreAccess access = StoreAccess::automatic);

}  // namespace brellow
