/*
 * Runs a PostgreSQL cluster through a helper script, spoken to in lines over two pipes. The
 * constructor makes a folder, starts the script with it and waits for "ready"; stop() and start()
 * send a command and wait for its answer. The end of its input tells the script to finish, so the
 * handling of the pipe ends decides whether shutdown works. PgSuite holds one cluster for a suite
 * and hands out numbered databases in it.
 */
#include "support/pg_cluster.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/pg.h"

extern char** environ;

namespace brellow::test {
namespace {

const std::filesystem::path kScript = std::filesystem::path(BRELLOW_TEST_SUPPORT) / "pg_cluster.sh";

std::string readLine(FILE* f) {
  char buffer[256];
  // The end of the script's output reads as an empty line, which matches no expected answer, so a
  // script that died shows up as an exception in the callers.
  if (!std::fgets(buffer, sizeof buffer, f)) return {};
  std::string line = buffer;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

bool PgCluster::available() {
  return std::system("command -v pg_config >/dev/null 2>&1 && test -x \"$(pg_config --bindir)/initdb\"") == 0;
}

PgCluster::PgCluster() {
  // Short, because the socket's path must stay under 107 bytes.
  char pattern[] = "/tmp/brellow-pg-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  int toScript[2], fromScript[2];
  if (pipe(toScript) != 0 || pipe(fromScript) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toScript[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromScript[1], 1);
  // The child must not hold the write end of its own input, or it would not see the end of that
  // input when the test process closes its side or dies.
  posix_spawn_file_actions_addclose(&actions, toScript[1]);
  posix_spawn_file_actions_addclose(&actions, fromScript[0]);
  std::string script = kScript.string(), dir = dir_.string();
  char* argv[] = {script.data(), dir.data(), nullptr};
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toScript[0]);
  // With this copy left open, readLine would block instead of seeing the end of the output when
  // the script dies.
  close(fromScript[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + script);
  // Brellow processes the tests start must not keep the script's input open.
  fcntl(toScript[1], F_SETFD, FD_CLOEXEC);
  fcntl(fromScript[0], F_SETFD, FD_CLOEXEC);
  in_ = fdopen(toScript[1], "w");
  out_ = fdopen(fromScript[0], "r");
  if (readLine(out_) != "ready")
    throw std::runtime_error("the PostgreSQL test cluster did not start; see " + dir + "/log");
}

PgCluster::~PgCluster() {
  if (in_) std::fclose(in_);  // the script stops the cluster at the end of its input
  // Must follow the fclose of in_: the script ends on the end of its input, and waiting first
  // would block for good.
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  if (out_) std::fclose(out_);
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string PgCluster::createDatabase(const std::string& name) {
  // A host that is a folder path makes libpq use the Unix socket in that folder.
  const std::string base = "host=" + dir_.string() + " user=postgres";
  PgConnection admin(base + " dbname=postgres");
  admin.exec("CREATE DATABASE \"" + name + "\"");
  return base + " dbname=" + name;
}

void PgCluster::command(const std::string& line, const std::string& answer) {
  std::fputs((line + "\n").c_str(), in_);
  // A stream on a pipe is buffered; without the flush the script would wait for the command while
  // readLine waits for the answer.
  std::fflush(in_);
  if (readLine(out_) != answer) throw std::runtime_error("the PostgreSQL test cluster did not " + line);
}

void PgCluster::stop() { command("stop", "stopped"); }

void PgCluster::start() { command("start", "ready"); }

std::unique_ptr<PgCluster> PgSuite::cluster;

void PgSuite::SetUpTestSuite() {
  if (PgCluster::available()) cluster = std::make_unique<PgCluster>();
}

void PgSuite::TearDownTestSuite() { cluster.reset(); }

void PgSuite::SetUp() {
  if (!cluster) GTEST_SKIP() << "PostgreSQL is not installed (scripts/install-deps.sh installs it)";
}

std::string PgSuite::freshDatabase(const std::string& prefix) {
  // Counts through the whole process, so names differ even for equal prefixes: "a" gives "a1",
  // then "a2".
  static int databases = 0;
  return cluster->createDatabase(prefix + std::to_string(++databases));
}

}  // namespace brellow::test
