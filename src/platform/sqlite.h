#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace brellow {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SqlStatement;

// How a connection opens its file.
enum class SqlOpen {
  readWrite,  // an existing file
  create,     // created when missing
  readOnly,   // never written through this connection; -wal and -shm files are used as they are
  // Read-only, trusting that nothing writes the file meanwhile: no -wal or -shm file is made or
  // read, so the file must hold all its data (no -wal file beside it).
  immutable,
};

// One SQLite connection; not shared between threads at the same time.
class SqlConnection {
 public:
  // Throws StoreError.
  SqlConnection(const std::string& path, SqlOpen mode);
  // Opens an existing file or creates it; throws StoreError.
  SqlConnection(const std::string& path, bool create)
      : SqlConnection(path, create ? SqlOpen::create : SqlOpen::readWrite) {}
  ~SqlConnection();
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  void exec(const std::string& sql);
  std::int64_t scalarInt(const std::string& sql);
  std::string errorMessage() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The error of the last failed call; a write refused because the file is read-only says which
  // file and what to do.
  StoreError failure() const;
  sqlite3* handle() const { return db_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

class SqlStatement {
 public:
  SqlStatement(SqlConnection& conn, std::string_view sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  void reset();
  void bindNull(int i);
  void bind(int i, std::int64_t v);
  void bind(int i, double v);
  void bind(int i, std::string_view v);
  void bind(int i, const std::optional<std::string>& v);
  // Returns true while there is a row; throws StoreError on failure.
  bool step();
  void run();  // step to completion, throws on failure

  bool isNull(int col) const;
  std::int64_t getInt(int col) const;
  double getDouble(int col) const;
  std::string getText(int col) const;
  std::string_view getTextView(int col) const;
  std::optional<std::string> getOptionalText(int col) const;

 private:
  SqlConnection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace brellow
