/*
 * Makes the input data that benchmarks share, on demand, and remembers it by size in
 * function-local statics so that later benchmarks in the process reuse it. The exported text is
 * built on top of a generated store, so asking for rows can also create and register a store file.
 * Stores land in a temporary folder unless the environment names a lasting one.
 */
#include "bench_stores.h"

#include <cstdlib>
#include <map>
#include <string>

#include "exchange/export_manager.h"
#include "generator.h"
#include "records/container.h"
#include "records/queries.h"

namespace brellow::bench {
namespace {

struct Folder {
  std::filesystem::path path;
  // mkdtemp replaces the X characters inside the string itself, so pattern holds the real folder
  // name afterwards.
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
  // Without a lasting folder the store is always generated here; with one, an existing file of
  // that size is reused as it stands.
  if (!kept || !std::filesystem::exists(path)) {
    auto container = openStore(path);
    generateStore(*container, {entries, 42});
  }
  made[entries] = path;
  return path;
}

const std::string& exportedRows(std::size_t rows) {
  static std::map<std::size_t, std::string> made;
  auto it = made.find(rows);
  if (it != made.end()) return it->second;
  auto container = openStore(generatedStore(rows + rows / 20));
  auto ctx = container->newContext();
  std::string all = ExportManager::csvText(fetchEntriesNewestFirst(*ctx));
  // Notes hold no line breaks in generated data, so lines are rows.
  std::size_t at = 0;
  // Row 0 steps over one extra line end, leaving room for a header. With rows = 2 the loop finds
  // three line ends, and the cut drops the third.
  for (std::size_t row = 0; row <= rows && at != std::string::npos; ++row) at = all.find('\n', at + 1);
  if (at != std::string::npos) all.resize(at);
  // Map nodes do not move when other sizes are added, so the returned reference stays valid.
  return made.emplace(rows, std::move(all)).first->second;
}

}  // namespace brellow::bench
