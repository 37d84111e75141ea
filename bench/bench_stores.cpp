#include "bench_stores.h"

#include <cstdlib>
#include <map>
#include <string>

#include "generator.h"
#include "records/container.h"

namespace brellow::bench {
namespace {

struct Folder {
  std::filesystem::path path;
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brellow-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

std::filesystem::path generatedStore(std::size_t entries) {
  static Folder folder;
  static std::map<std::size_t, std::filesystem::path> made;
  auto it = made.find(entries);
  if (it != made.end()) return it->second;
  const char* kept = std::getenv("BRELLOW_BENCH_STORES");
  const auto name = "store-" + std::to_string(entries) + ".sqlite";
  auto path = kept ? std::filesystem::path(kept) / name : folder.path / name;
  if (!kept || !std::filesystem::exists(path)) {
    auto container = openStore(path);
    generateStore(*container, {entries, 42});
  }
  made[entries] = path;
  return path;
}

}  // namespace brellow::bench
