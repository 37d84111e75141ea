#pragma once

// A thin PostgreSQL client over libpq: a connection, parameterized statements and their results.
// Values travel as text; a null value is std::nullopt. SQL text never carries values.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace brellow {

// A failure of the server or the connection. `sqlState` is the five-character code ("40P01"),
// empty for a lost or refused connection. The message never holds the connection string.
class PgError : public std::runtime_error {
 public:
  PgError(const std::string& message, std::string sqlState)
      : std::runtime_error(message), sqlState_(std::move(sqlState)) {}
  const std::string& sqlState() const { return sqlState_; }
  bool isConflict() const { return sqlState_ == "40P01" || sqlState_ == "40001"; }

 private:
  std::string sqlState_;
};

using PgParam = std::optional<std::string>;

class PgResult {
 public:
  explicit PgResult(pg_result* result);
  int rows() const;
  bool isNull(int row, int column) const;
  // The text of a value; empty for null.
  std::string text(int row, int column) const;
  std::optional<std::string> optionalText(int row, int column) const;

 private:
  struct Free {
    void operator()(pg_result* r) const;
  };
  std::unique_ptr<pg_result, Free> result_;
};

// What a connection string names, for messages: never the whole string.
struct PgTarget {
  std::string host;      // "local socket" when none is given
  std::string database;  // the user name's database when none is given
  bool hasPassword = false;
};
// Throws PgError when the text is no connection string (the message does not repeat it).
PgTarget describePgTarget(const std::string& connectionString);

class PgConnection {
 public:
  // Connects at once, giving up after `connectTimeoutSeconds`; throws PgError.
  explicit PgConnection(const std::string& connectionString, int connectTimeoutSeconds = 5);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // One statement with $1.. parameters; throws PgError.
  PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
  // Runs `work` in a transaction (`begin` is the BEGIN statement); rolls back when it throws.
  template <class F>
  void transaction(const std::string& begin, F&& work) {
    exec(begin);
    try {
      work();
      exec("COMMIT");
    } catch (...) {
      try {
        exec("ROLLBACK");
      } catch (...) {
      }
      throw;
    }
  }
  // Notifications received so far (channel and payload), after reading what the socket holds.
  std::vector<std::pair<std::string, std::string>> takeNotifications();
  // The socket to wait on for notifications.
  int socket() const;

  std::string host() const;
  std::string database() const;

 private:
  pg_conn* conn_ = nullptr;
};

}  // namespace brellow
