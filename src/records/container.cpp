/*
 * Opens a store file as a Container, given the schemas from allRecordSchemas() and the caller's
 * access mode.
 */
#include "records/container.h"

#include "records/records.h"

namespace brellow {
std::unique_ptr<Container> openStore(const std::filesystem::path& file, StoreAccess access) {
  return std::make_unique<Container>(file, allRecordSchemas(), access);
}

}  // namespace brellow
