/*
 * Wraps SQLite's C calls so that failures to open a file, compile a statement or run SQL arrive as
 * StoreError, and destructors release the handles. A SqlConnection opens and configures the file;
 * a SqlStatement compiles one statement on it, takes bound values, steps through the rows and
 * reads their columns. Parameters count from 1 and columns from 0. A statement that has been
 * stepped needs reset() before it is bound again, and its connection must outlive it.
 */
#include "platform/sqlite.h"

#include <sqlite3.h>

namespace brellow {

namespace {

// A file name as the path of a "file:" URI.
std::string uriPath(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep both hex indexes within 0 to 15, even above 0x7F. Escaping stops ? and #
  // from ending the path early: "a b?.db" becomes "a%20b%3F.db".
  for (unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x21 || c > 0x7e) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

SqlConnection::SqlConnection(const std::string& path, SqlOpen mode) : path_(path) {
  int flags = SQLITE_OPEN_NOMUTEX;
  std::string name = path;
  switch (mode) {
    case SqlOpen::readWrite:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case SqlOpen::create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case SqlOpen::readOnly:
    case SqlOpen::immutable:
      // A read-only connection would otherwise create -wal and -shm files it cannot remove again,
      // with the file's read-only mode, and those block every later writer.
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      name = "file:" + uriPath(path) + (mode == SqlOpen::immutable ? "?immutable=1" : "?mode=ro");
      break;
  }
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  // SQLite may hand back a handle even when opening fails. No destructor runs after this throw, so
  // the handle is closed here, once its message has been copied.
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw StoreError(msg + " (" + path + ")");
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  // Years of history fit in memory; the default 2 MB page cache makes big scans seek. The first
  // 128 MB of the file are mapped (the whole of a store of 100,000 transactions): reading them
  // costs no copy, while a store of a million stays well under 300 MB of memory.
  sqlite3_exec(db_, "PRAGMA cache_size = -65536; PRAGMA mmap_size = 134217728; PRAGMA temp_store = MEMORY", nullptr,
               nullptr, nullptr);
}

SqlConnection::~SqlConnection() { sqlite3_close_v2(db_); }

void SqlConnection::exec(const std::string& sql) {
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw failure();
}

// Reads only the first row; no row gives 0, and so does a NULL in its first column.
std::int64_t SqlConnection::scalarInt(const std::string& sql) {
  SqlStatement st(*this, sql);
  if (!st.step()) return 0;
  return st.getInt(0);
}

std::string SqlConnection::errorMessage() const { return sqlite3_errmsg(db_); }

std::int64_t SqlConnection::changes() const { return sqlite3_changes64(db_); }

StoreError SqlConnection::failure() const {
  // The low byte of an extended code is its primary code: 1032 (4 * 256 + 8) masks to 8,
  // SQLITE_READONLY, so its variants get the longer message too.
  if ((sqlite3_extended_errcode(db_) & 0xff) != SQLITE_READONLY) return StoreError(errorMessage());
  return StoreError(path_ + " cannot be written (" + errorMessage() +
                    "): make it, and its -wal and -shm files if there are any, writable by this user");
}

SqlStatement::SqlStatement(SqlConnection& conn, std::string_view sql) : conn_(conn) {
  if (sqlite3_prepare_v3(conn.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                         nullptr) != SQLITE_OK)
    throw StoreError(conn.errorMessage());
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

void SqlStatement::reset() {
  // SQLite's reset keeps the bound values; clearing them turns parameters that are not bound again
  // into NULL.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

void SqlStatement::bindNull(int i) { sqlite3_bind_null(stmt_, i); }
void SqlStatement::bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
void SqlStatement::bind(int i, double v) { sqlite3_bind_double(stmt_, i, v); }
void SqlStatement::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away after this
  // call.
  sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void SqlStatement::bind(int i, const std::optional<std::string>& v) {
  if (v)
    bind(i, std::string_view(*v));
  else
    bindNull(i);
}

bool SqlStatement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Taken before the reset, while the connection still holds this step's error.
  StoreError error = conn_.failure();
  sqlite3_reset(stmt_);
  throw error;
}

void SqlStatement::run() {
  while (step()) {
  }
}

bool SqlStatement::isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
std::int64_t SqlStatement::getInt(int col) const { return sqlite3_column_int64(stmt_, col); }
double SqlStatement::getDouble(int col) const { return sqlite3_column_double(stmt_, col); }
std::string_view SqlStatement::getTextView(int col) const {
  // The text call comes first because it may convert the value, and the byte count must be that of
  // the converted form. The view points into the statement's memory and ends with the next step()
  // or reset(). NULL and empty text both give an empty view.
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))};
}
std::string SqlStatement::getText(int col) const { return std::string(getTextView(col)); }
std::optional<std::string> SqlStatement::getOptionalText(int col) const {
  if (isNull(col)) return std::nullopt;
  return getText(col);
}

}  // namespace brellow
