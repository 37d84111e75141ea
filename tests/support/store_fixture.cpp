/*
 * Runs SQL on a store file through a short-lived SQLite connection and throws SQLite's message
 * when it fails.
 */
#include "support/store_fixture.h"

#include <sqlite3.h>

#include <stdexcept>

namespace brellow::test {

void execOnFile(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied because the buffer is freed before the throw.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
}

}  // namespace brellow::test
