#include "platform/sha1.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

// SQLite's own SHA-1 (its ext/misc/sha1.c, built into the module's SQLite): the module has no
// libcrypto to load.
extern "C" int sqlite3_sha_init(sqlite3* db, char** error, const sqlite3_api_routines* api);

namespace brellow {
namespace {

// A connection of its own in memory, made on first use, with the statement that hashes.
sqlite3_stmt* digestStatement() {
  static sqlite3_stmt* statement = [] {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, "unix") != SQLITE_OK ||
        sqlite3_sha_init(db, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT sha1(?)", -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error("SHA-1 is not available");
    return st;
  }();
  return statement;
}

int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

std::array<std::uint8_t, 20> sha1(std::string_view bytes) {
  sqlite3_stmt* st = digestStatement();
  sqlite3_bind_blob(st, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  std::string hex;
  if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) == 40)
    hex = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_reset(st);
  if (hex.size() != 40) throw std::runtime_error("SHA-1 is not available");
  std::array<std::uint8_t, 20> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]));
  return out;
}

}  // namespace brellow
