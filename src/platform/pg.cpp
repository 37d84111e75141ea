/*
 * Reaches PostgreSQL through function pointers bound at run time, so the library is opened only
 * when the first call needs it. Every libpq call goes through one shared table, whose lookup
 * throws PgError if loading failed. A connection sends statements and hands back results that own
 * their libpq memory, while failures become one-line PgErrors carrying the server's SQLSTATE when
 * there is one. Notifications queue up inside libpq until they are taken.
 */
#include "platform/pg.h"

#include <libpq-fe.h>

#include <cstring>
#include <optional>

#include "platform/dynamic_library.h"

namespace brellow {
namespace {

// libpq and the twenty libraries behind it (Kerberos, LDAP, GnuTLS, ...) are loaded by the first
// use of the cloud database: they made every command start about 13 ms later.
// clang-format off
#define BRELLOW_PQ_FUNCTIONS(X)                                                                    \
  X(PQclear) X(PQntuples) X(PQgetisnull) X(PQgetvalue) X(PQgetlength) X(PQconninfoParse)          \
  X(PQfreemem) X(PQconninfoFree) X(PQconnectdbParams) X(PQstatus) X(PQerrorMessage) X(PQfinish)   \
  X(PQsetNoticeReceiver) X(PQexecParams) X(PQresultStatus) X(PQresultErrorField)                  \
  X(PQconsumeInput) X(PQnotifies) X(PQsocket) X(PQhost) X(PQdb)
// clang-format on

struct Pq {
// decltype takes each pointer's type from libpq-fe.h without using the function itself, so this
// creates no link-time dependency on libpq.
#define BRELLOW_PQ_MEMBER(name) decltype(&::name) name = nullptr;
  BRELLOW_PQ_FUNCTIONS(BRELLOW_PQ_MEMBER)
#undef BRELLOW_PQ_MEMBER
};

// Throws PgError when the library cannot be loaded.
const Pq& pq() {
  // Being static, this is set once: an empty result is remembered too, and later calls throw
  // without trying to load again.
  static const std::optional<Pq> loaded = loadLibrary<Pq>("libpq.so.5", [](void* lib, Pq& p) {
#define BRELLOW_PQ_BIND(name) &&bindSymbol(lib, #name, p.name)
    // Expands to true && bindSymbol(lib, "PQclear", p.PQclear) && ..., so one missing symbol makes
    // the whole load fail.
    return true BRELLOW_PQ_FUNCTIONS(BRELLOW_PQ_BIND);
#undef BRELLOW_PQ_BIND
  });
  if (!loaded) throw PgError("the PostgreSQL client library (libpq.so.5) cannot be loaded", "");
  return *loaded;
}

// libpq's messages span lines ("...failed: ...\n\tIs the server running...?"); errors here are one line.
std::string trimmed(const char* text) {
  std::string s;
  for (const char* p = text ? text : ""; *p; ++p) {
    const bool space = *p == '\n' || *p == '\t' || *p == '\r';
    // A line break or tab adds a space only after other text: "failed\n\tIs" becomes "failed Is",
    // the tab being dropped because a space is already there.
    if (space && (s.empty() || s.back() == ' ')) continue;
    s += space ? ' ' : *p;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void PgResult::Free::operator()(pg_result* r) const { pq().PQclear(r); }

PgResult::PgResult(pg_result* result) : result_(result) {}

int PgResult::rows() const { return pq().PQntuples(result_.get()); }

bool PgResult::isNull(int row, int column) const { return pq().PQgetisnull(result_.get(), row, column) != 0; }

std::string PgResult::text(int row, int column) const {
  return std::string(pq().PQgetvalue(result_.get(), row, column), pq().PQgetlength(result_.get(), row, column));
}

std::optional<std::string> PgResult::optionalText(int row, int column) const {
  if (isNull(row, column)) return std::nullopt;
  return text(row, column);
}

PgTarget describePgTarget(const std::string& connectionString) {
  char* error = nullptr;
  PQconninfoOption* options = pq().PQconninfoParse(connectionString.c_str(), &error);
  if (!options) {
    // libpq's message may quote the text; say only what kind of problem it is.
    if (error) pq().PQfreemem(error);
    throw PgError("the cloud database address is not a valid PostgreSQL connection string", "");
  }
  PgTarget target;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    // The array has an entry for each keyword libpq knows, with a null value where the string did
    // not set it.
    if (!o->val || !*o->val) continue;
    // "host" wins over "hostaddr" in either order: it overwrites an address found earlier, and an
    // address found later is skipped.
    if (std::strcmp(o->keyword, "host") == 0 || (std::strcmp(o->keyword, "hostaddr") == 0 && target.host.empty()))
      target.host = o->val;
    else if (std::strcmp(o->keyword, "dbname") == 0)
      target.database = o->val;
    else if (std::strcmp(o->keyword, "password") == 0)
      target.hasPassword = true;
  }
  pq().PQconninfoFree(options);
  if (target.host.empty()) target.host = "local socket";
  if (target.database.empty()) target.database = "(the user's own)";
  return target;
}

PgConnection::PgConnection(const std::string& connectionString, int connectTimeoutSeconds) {
  const std::string timeout = std::to_string(connectTimeoutSeconds);
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {connectionString.c_str(), timeout.c_str(), "brellow", nullptr};
  // expand_dbname: the first value is the whole connection string; later keys add to it.
  conn_ = pq().PQconnectdbParams(keys, values, 1);
  if (!conn_ || pq().PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. A throwing
    // constructor runs no destructor, hence the cleanup here.
    std::string why = conn_ ? trimmed(pq().PQerrorMessage(conn_)) : "out of memory";
    if (conn_) pq().PQfinish(conn_);
    conn_ = nullptr;
    throw PgError("cannot connect to the cloud database: " + why, "");
  }
  // By default libpq prints server notices to stderr; this receiver drops them.
  pq().PQsetNoticeReceiver(
      conn_, [](void*, const PGresult*) {}, nullptr);
}

PgConnection::~PgConnection() {
  if (conn_) pq().PQfinish(conn_);
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers borrow from `params`, which outlives the call; a null pointer sends SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* raw = pq().PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                    nullptr, nullptr, 0);
  // Owning the result before the status check frees it on the throwing path too, after PgError has
  // copied the texts that point into it.
  PgResult result(raw);
  const ExecStatusType status = raw ? pq().PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    const char* state = raw ? pq().PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = raw ? pq().PQresultErrorField(raw, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw PgError("the cloud database: " + (primary ? std::string(primary) : trimmed(pq().PQerrorMessage(conn_))),
                  state ? state : "");
  }
  return result;
}

std::vector<std::pair<std::string, std::string>> PgConnection::takeNotifications() {
  std::vector<std::pair<std::string, std::string>> out;
  if (!pq().PQconsumeInput(conn_)) throw PgError("lost the cloud database: " + trimmed(pq().PQerrorMessage(conn_)), "");
  // This also returns notifications that arrived along with an earlier statement's reply. Those no
  // longer make the socket readable, so waiting on it alone would miss them.
  while (PGnotify* n = pq().PQnotifies(conn_)) {
    out.emplace_back(n->relname, n->extra ? n->extra : "");
    pq().PQfreemem(n);
  }
  return out;
}

int PgConnection::socket() const { return pq().PQsocket(conn_); }

std::string PgConnection::host() const { return pq().PQhost(conn_) ? pq().PQhost(conn_) : ""; }

std::string PgConnection::database() const { return pq().PQdb(conn_) ? pq().PQdb(conn_) : ""; }

}  // namespace brellow
