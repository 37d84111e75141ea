/*
 * Runs the brellow binary as a child process and hands its exit code and output to the tests.
 * spawnBrellow builds the environment and arguments and starts the child; runBrellow waits for it
 * and reads back the two output files. runOn puts the data folder in front of the arguments, and
 * recordsOn parses what such a run prints. Output goes to files rather than pipes, so a child that
 * prints a lot cannot block while the parent waits.
 */
#include "support/run_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/fake_http_server.h"
#include "support/temp_dir.h"

extern char** environ;

namespace brellow::test {
namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// The caller owns the returned pid and has to wait for it, or the ended child stays a zombie.
pid_t spawnBrellow(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath) {
  // A map holds one value per name, so the settings below replace inherited ones instead of adding
  // a second entry.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    // Splits at the first '=', so "A=b=c" becomes A with the value "b=c".
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["LANG"] = "en_US.UTF-8";
  vars["LC_ALL"] = "en_US.UTF-8";
  vars["TZ"] = "UTC";
  // A data folder set in the developer's shell must not reach the child; a test can still pass one
  // in env.
  vars.erase("BRELLOW_DATA");
  // Static, so the port is picked once and later children of this test process get the same URL.
  static const std::string nowhere = "http://127.0.0.1:" + std::to_string(unusedPort()) + "/eurofxref-daily.xml";
  vars["BRELLOW_ECB_RATES_URL"] = nowhere;
  // Comes last so that the caller's values win over the defaults above.
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  // These pointers lead into envStrings, which must not change until posix_spawn has returned. The
  // closing null marks the end of the list.
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // BRELLOW_TEST_BINARY runs the tests against another build, such as one from before a fix.
  const char* other = std::getenv("BRELLOW_TEST_BINARY");
  std::vector<std::string> argStrings{other && *other ? other : BRELLOW_BINARY};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argStrings[0]);
  return pid;
}

CliResult runBrellow(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  TempDir io;
  const auto outPath = io / "out", errPath = io / "err";
  const pid_t pid = spawnBrellow(args, env, outPath, errPath);
  int status = 0;
  waitpid(pid, &status, 0);

  CliResult result;
  // A child killed by a signal has no exit status, so it gets the shell's form: signal 9 gives
  // 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outPath);
  result.err = slurp(errPath);
  return result;
}

CliResult runOn(const std::filesystem::path& data, std::vector<std::string> args,
                const std::map<std::string, std::string>& env) {
  args.insert(args.begin(), {"--data", data.string()});
  return runBrellow(args, env);
}

void expectRefusal(const CliResult& r, const std::vector<std::string>& args, const std::vector<std::string>& says) {
  std::string command;
  for (const auto& a : args) command += a + " ";
  EXPECT_NE(r.exitCode, 0) << command;
  // Exactly one newline: silence on stderr fails here just as two lines do.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << command << r.err;
  for (const auto& text : says) EXPECT_NE(r.err.find(text), std::string::npos) << command << r.err;
}

nlohmann::json recordsOn(const std::filesystem::path& data, const std::string& type,
                         const std::map<std::string, std::string>& env) {
  auto r = runOn(data, {"records", type}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return nlohmann::json::parse(r.out);
}

}  // namespace brellow::test
