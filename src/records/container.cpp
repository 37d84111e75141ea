#include "records/container.h"

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "records/records.h"

namespace brellow {
namespace {
std::filesystem::path sharedFile = "store.sqlite";
}

std::unique_ptr<Container> openStore(const std::filesystem::path& file, StoreAccess access) {
  return std::make_unique<Container>(file, allRecordSchemas(), access);
}

void setSharedStoreFile(const std::filesystem::path& file) { sharedFile = file; }

Container& sharedModelContainer() {
  static std::once_flag once;
  static std::unique_ptr<Container> shared;
  std::call_once(once, [] {
    try {
      shared = openStore(sharedFile);
    } catch (const std::exception& e) {
      std::cerr << "Could not create ModelContainer: " << e.what() << std::endl;
      std::exit(1);
    }
  });
  return *shared;
}

}  // namespace brellow
