#include "platform/pg.h"

#include <libpq-fe.h>

#include <cstring>

namespace brellow {
namespace {

// libpq's messages span lines ("...failed: ...\n\tIs the server running...?"); errors here are one line.
std::string trimmed(const char* text) {
  std::string s;
  for (const char* p = text ? text : ""; *p; ++p) {
    const bool space = *p == '\n' || *p == '\t' || *p == '\r';
    if (space && (s.empty() || s.back() == ' ')) continue;
    s += space ? ' ' : *p;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void PgResult::Free::operator()(pg_result* r) const { PQclear(r); }

PgResult::PgResult(pg_result* result) : result_(result) {}

int PgResult::rows() const { return PQntuples(result_.get()); }

bool PgResult::isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }

std::string PgResult::text(int row, int column) const {
  return std::string(PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column));
}

std::optional<std::string> PgResult::optionalText(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return text(row, column);
}

PgTarget describePgTarget(const std::string& connectionString) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(connectionString.c_str(), &error);
  if (!options) {
    // libpq's message may quote the text; say only what kind of problem it is.
    if (error) PQfreemem(error);
    throw PgError("the cloud database address is not a valid PostgreSQL connection string", "");
  }
  PgTarget target;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (std::strcmp(o->keyword, "host") == 0 || (std::strcmp(o->keyword, "hostaddr") == 0 && target.host.empty()))
      target.host = o->val;
    else if (std::strcmp(o->keyword, "dbname") == 0)
      target.database = o->val;
    else if (std::strcmp(o->keyword, "password") == 0)
      target.hasPassword = true;
  }
  PQconninfoFree(options);
  if (target.host.empty()) target.host = "local socket";
  if (target.database.empty()) target.database = "(the user's own)";
  return target;
}

PgConnection::PgConnection(const std::string& connectionString, int connectTimeoutSeconds) {
  const std::string timeout = std::to_string(connectTimeoutSeconds);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {connectionString.c_str(), timeout.c_str(), "brellow", nullptr};
  // expand_dbname: the first value is the whole connection string; later keys add to it.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string why = conn_ ? trimmed(PQerrorMessage(conn_)) : "out of memory";
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    throw PgError("cannot connect to the cloud database: " + why, "");
  }
  PQsetNoticeReceiver(
      conn_, [](void*, const PGresult*) {}, nullptr);
}

PgConnection::~PgConnection() {
  if (conn_) PQfinish(conn_);
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* raw =
      PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
  PgResult result(raw);
  const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = raw ? PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw PgError("the cloud database: " + (primary ? std::string(primary) : trimmed(PQerrorMessage(conn_))),
                  state ? state : "");
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> PgConnection::takeNotifications() {
  std::vector<std::pair<std::string, std::string>> out;
  if (!PQconsumeInput(conn_)) throw PgError("lost the cloud database: " + trimmed(PQerrorMessage(conn_)), "");
  while (PGnotify* n = PQnotifies(conn_)) {
    out.emplace_back(n->relname, n->extra ? n->extra : "");
    PQfreemem(n);
  }
  return out;
}

int PgConnection::socket() const { return PQsocket(conn_); }

std::string PgConnection::host() const { return PQhost(conn_) ? PQhost(conn_) : ""; }

std::string PgConnection::database() const { return PQdb(conn_) ? PQdb(conn_) : ""; }

}  // namespace brellow
