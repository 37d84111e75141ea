/*
 * Runs the built program as a child process and checks what a user would find afterwards: seeded
 * records, preferences, file modes, exit status and error text. Most tests go through the shared
 * runner; the local spawn function serves those that need their own standard output, the default
 * SIGPIPE action or another user. Each test works in a temporary folder of its own, so none
 * depends on another having run. Errors are expected as a single line on standard error, and a
 * refused command must leave the store as it was.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

json records(const test::TempDir& dir, const std::string& type) { return test::recordsOn(dir.path(), type); }

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The status stays raw so that a death by signal can be told from an exit code: ask WIFEXITED
// before using WEXITSTATUS.
struct Spawned {
  int status = -1;  // as waitpid reports it
  std::string out;  // when standard output was not given
  std::string err;
};

// Runs `args` with standard output on `out` (else captured), SIGPIPE at its default action (as
// a shell leaves it), and as the user `uid` when given; what run_cli cannot do.
Spawned spawn(std::vector<std::string> args, std::optional<int> out = std::nullopt,
              std::optional<uid_t> uid = std::nullopt) {
  // Output goes to files and not pipes, so a child that writes a lot cannot block while the parent
  // sits in waitpid.
  test::TempDir io;
  const auto outPath = io / "out", errPath = io / "err";
  // The descriptor closes itself at exec, while the copies made by dup2 as 1 and 2 do not carry
  // that flag and stay open in the program.
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int captured = out ? -1 : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The child gets this list and not the test's own environment, which keeps its locale and time
  // zone the same on every machine.
  std::vector<std::string> env{"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8", "TZ=UTC", "PATH=/usr/bin:/bin"};
  // A sanitized build's child needs its options (faketime's preload comes before its runtime).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  // These point into the strings of args and env, so neither vector may change from here on. They
  // are filled before the fork, leaving the child little more than system calls to make.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(out ? *out : captured, 1);
    ::dup2(err, 2);
    // Groups and group id go first, because after setuid the process no longer has the right to
    // change them. Exit code 126 marks a failure here and 127 a program that could not be started.
    if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err);
  if (captured >= 0) ::close(captured);
  Spawned result;
  ::waitpid(pid, &result.status, 0);
  // Read after waitpid, when the child has finished writing.
  if (!out) result.out = fileBytes(outPath);
  result.err = fileBytes(errPath);
  return result;
}

TEST(CliOutput, AReaderThatLeftEndsTheCommandQuietly) {
  test::TempDir dir;
  ASSERT_EQ(test::runOn(dir.path(), {"init"}).exitCode, 0);
  const std::vector<std::string> command{BRELLOW_BINARY, "--data", dir.path().string(), "records", "currencies"};
  // faketime reports a child killed by a signal as "Caught Broken pipe" with exit 1.
  for (const auto& wrapper :
       {std::vector<std::string>{}, std::vector<std::string>{"/usr/bin/faketime", "2026-01-02 03:04:05"}}) {
    // Where faketime is not installed, the direct run alone is tested.
    if (!wrapper.empty() && ::access(wrapper[0].c_str(), X_OK) != 0) continue;
    SCOPED_TRACE(wrapper.empty() ? "direct" : "faketime");
    std::vector<std::string> args = wrapper;
    args.insert(args.end(), command.begin(), command.end());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // as `| head` does once it has read enough
    // The read end is closed before the child starts, so its very first write meets a broken pipe
    // and the result does not depend on timing.
    auto r = spawn(args, fds[1]);
    ::close(fds[1]);
    // With SIGPIPE at its default action the child would be killed by its write; ending by itself
    // with 0 shows that the program deals with the closed pipe.
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.err, "");
  }

  // Any other failure to write the output is an error.
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // Every write to /dev/full fails as if the disk had no space left.
  ASSERT_GE(full, 0);
  auto r = spawn(command, full);
  ::close(full);
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_NE(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(CliInit, GermanLocaleSeedsEurosOnce) {
  test::TempDir dir;
  std::map<std::string, std::string> german{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}};
  auto r = test::runOn(dir.path(), {"init"}, german);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  auto currencies = records(dir, "currencies");
  ASSERT_EQ(currencies.size(), 159u);
  // The first and last codes pin the order of the list as well as its extent.
  EXPECT_EQ(currencies.front()["code"], "AED");
  EXPECT_EQ(currencies.back()["code"], "ZMW");
  std::vector<std::string> selected, current;
  for (auto& c : currencies) {
    // Collected into lists rather than counted, so a failure prints which other currencies were
    // marked.
    if (c["isSelected"]) selected.push_back(c["code"]);
    if (c["isCurrent"]) current.push_back(c["code"]);
  }
  EXPECT_EQ(selected, std::vector<std::string>{"EUR"});
  EXPECT_EQ(current, std::vector<std::string>{"EUR"});

  auto accounts = records(dir, "accounts");
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0]["name"], "Bank Account");
  EXPECT_EQ(accounts[0]["order"], 0);
  EXPECT_EQ(accounts[1]["name"], "Cash");
  EXPECT_EQ(accounts[1]["order"], 1);
  for (auto& a : accounts) {
    EXPECT_EQ(a["currency"], "EUR");
    EXPECT_EQ(a["balance"], 0.0);
    EXPECT_EQ(a["isActive"], true);
  }
  EXPECT_EQ(records(dir, "categories").size(), 22u);

  // A second init has to find everything in place: the same counts, and accounts equal in every
  // field.
  auto again = test::runOn(dir.path(), {"init"}, german);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(records(dir, "currencies").size(), 159u);
  EXPECT_EQ(records(dir, "categories").size(), 22u);
  EXPECT_EQ(records(dir, "accounts"), accounts);
}

TEST(CliInit, LocaleWithoutCurrencyGivesDollars) {
  test::TempDir dir;
  auto r = test::runOn(dir.path(), {"--locale", "eo", "init"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Works in both directions: USD must be current, and each other currency must not be.
  for (auto& c : records(dir, "currencies")) EXPECT_EQ(c["isCurrent"].get<bool>(), c["code"] == "USD") << c["code"];
}

TEST(CliInit, NoAccountsSwitchesAccountsOff) {
  test::TempDir dir;
  ASSERT_EQ(test::runOn(dir.path(), {"init", "--no-accounts"}).exitCode, 0);
  auto prefs = json::parse(fileBytes(dir / "preferences.json"));
  EXPECT_EQ(prefs["useAccounts"], false);
  EXPECT_EQ(prefs["isOnboarded"], true);
}

// The HTTP and PostgreSQL client libraries, OpenSSL, and the many libraries behind them, are
// loaded by their first use only.
TEST(CliStart, AnOfflineCommandLoadsNoNetworkOrDatabaseLibrary) {
  test::TempDir dir;
  ASSERT_EQ(test::runOn(dir.path(), {"init"}).exitCode, 0);
  // LD_DEBUG=libs makes the dynamic loader write every library it looks for to standard error,
  // where the checks below search.
  auto r = test::runOn(dir.path(), {"state", "balance"}, {{"LD_DEBUG", "libs"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Guards the checks that follow. If the loader printed nothing, all four searches would find
  // nothing and pass without proof.
  ASSERT_NE(r.err.find("libsqlite3"), std::string::npos) << "the loader lists what it loads";
  EXPECT_EQ(r.err.find("libcurl"), std::string::npos);
  EXPECT_EQ(r.err.find("libpq"), std::string::npos);
  EXPECT_EQ(r.err.find("libcrypto"), std::string::npos);
  EXPECT_EQ(r.err.find("libssl"), std::string::npos);
}

TEST(CliStore, BadStoreFileIsOneLineAndUntouched) {
  test::TempDir dir;
  {
    // The inner block closes the stream, so all 4096 bytes are in the file before it is read back
    // and the program opens it.
    std::ofstream out(dir / "store.sqlite", std::ios::binary);
    out << std::string(4096, 'z');
  }
  const auto before = fileBytes(dir / "store.sqlite");
  auto r = test::runOn(dir.path(), {"records", "accounts"});
  EXPECT_NE(r.exitCode, 0);
  // rfind from position 0 asks whether the text begins with this phrase.
  EXPECT_EQ(r.err.rfind("Could not create ModelContainer: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(fileBytes(dir / "store.sqlite"), before);
}

TEST(CliStore, AReadOnlyStoreServesReadsAndRefusesWritesClearly) {
  test::TempDir dir;
  ASSERT_EQ(test::runOn(dir.path(), {"init"}).exitCode, 0);
  const auto store = dir / "store.sqlite";
  // Root writes whatever the file modes say, so as root the commands run as "nobody", who owns
  // the data folder as its user would.
  std::optional<uid_t> user;
  // Gives the folder and what lies directly in it to the chosen user, whose number also serves as
  // the group. Without a user it does nothing. A failed ASSERT in here leaves only the lambda, not
  // the test.
  auto handOver = [&] {
    if (!user) return;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
      ASSERT_EQ(::chown(item.path().c_str(), *user, *user), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), *user, *user), 0);
  };
  if (::geteuid() == 0) user = 65534;
  handOver();
  using std::filesystem::perms;
  std::filesystem::permissions(store, perms::owner_read | perms::group_read | perms::others_read);
  // Returns the exit code beside the whole result, having first checked that the child was not
  // ended by a signal.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {BRELLOW_BINARY, "--data", dir.path().string()});
    auto r = spawn(args, std::nullopt, user);
    EXPECT_TRUE(WIFEXITED(r.status));
    return std::make_pair(WEXITSTATUS(r.status), r);
  };

  // The export writes its file into the same data folder: only the store is read-only, the folder
  // is not.
  for (const std::vector<std::string>& reads : {std::vector<std::string>{"records", "currencies"},
                                                {"state", "balance"},
                                                {"list"},
                                                {"search", "coffee"},
                                                {"export", "-o", (dir / "out.csv").string()}}) {
    auto [code, r] = run(reads);
    EXPECT_EQ(code, 0) << reads[0] << ": " << r.err;
    EXPECT_EQ(r.err, "") << reads[0];
    EXPECT_FALSE(r.out.empty()) << reads[0];
  }
  // Each refusal has to name the store file and mention chmod, so the user learns which file is
  // meant and what to change.
  for (const std::vector<std::string>& writes :
       {std::vector<std::string>{"currency", "add", "EUR"}, {"add", "expense", "5"}, {"migrate"}}) {
    auto [code, r] = run(writes);
    EXPECT_NE(code, 0) << writes[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(store.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("chmod"), std::string::npos) << r.err;
  }
  // SQLite keeps its write-ahead log and the index to it in these two files. Neither the reads nor
  // the refused writes may leave one behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "store.sqlite-wal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "store.sqlite-shm"));

  // Read-only -wal and -shm files, as earlier versions left them after a read-only session,
  // must not block writes once the store is writable again.
  std::ofstream(dir / "store.sqlite-wal").flush();
  std::ofstream(dir / "store.sqlite-shm") << std::string(32768, '\0');
  for (const char* side : {"store.sqlite-wal", "store.sqlite-shm"})
    std::filesystem::permissions(dir / side, perms::owner_read | perms::group_read | perms::others_read);
  // The two files were made by the test process, so as root they must be handed over again before
  // the commands run as the other user.
  handOver();
  // Adds the owner's write bit and keeps the read bits set above.
  std::filesystem::permissions(store, perms::owner_write, std::filesystem::perm_options::add);
  auto [code, r] = run({"currency", "add", "EUR"});
  EXPECT_EQ(code, 0) << r.err;
  auto listed = run({"records", "currencies"}).second.out;
  // With no output an empty list is parsed instead, so the test fails at the search for EUR and
  // not by an exception from the parser.
  auto currencies = json::parse(listed.empty() ? "[]" : listed);
  auto eur = std::find_if(currencies.begin(), currencies.end(), [](const json& c) { return c["code"] == "EUR"; });
  // Has to stop the test, since the next line reads through the iterator.
  ASSERT_NE(eur, currencies.end());
  EXPECT_EQ((*eur)["isSelected"], true);
}

TEST(CliStore, DataFolderThatCannotBeMadeIsAClearError) {
  test::TempDir dir;
  // A plain file stands where a parent folder is needed, so making the data folder fails even for
  // root, whom file modes would not stop.
  std::ofstream(dir / "file") << "x";
  auto r = test::runBrellow({"--data", (dir / "file" / "brellow").string(), "init"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("brellow"), std::string::npos);
}

// Finance data is the user's alone, whatever the umask; what exists already keeps its mode.
TEST(CliStore, ANewDataFolderAndItsFilesAreTheUsersAlone) {
  test::TempDir dir;
  // Under umask 022 the usual 0777 and 0666 would become 0755 and 0644, so finding 0700 and 0600
  // shows that the program asks for the tighter modes itself. The children inherit the umask, and
  // it is put back before the first ASSERT, which could otherwise leave the test with it changed.
  const mode_t umaskBefore = ::umask(022);
  auto made = test::runBrellow({"--data", (dir / "new").string(), "init"});
  auto added = test::runBrellow({"--data", (dir / "new").string(), "add", "expense", "4"});
  ::umask(umaskBefore);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(added.exitCode, 0) << added.err;
  // Keeps the nine permission bits and gives -1 for a file that is not there, which equals no
  // mode.
  auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(mode(dir / "new"), 0700);
  for (const char* file : {"store.sqlite", "brellow.log", "preferences.json"})
    EXPECT_EQ(mode(dir / "new" / file), 0600) << file;
  // SQLite may have removed these when the last connection closed, so they are checked only if
  // present.
  for (const char* file : {"store.sqlite-wal", "store.sqlite-shm"})
    if (std::filesystem::exists(dir / "new" / file)) {
      EXPECT_EQ(mode(dir / "new" / file), 0600) << file;
    }

  std::filesystem::create_directory(dir / "shared");
  // Set outright, because the mode given at creation depends on the umask. Both 0750 here and 0640
  // for the log are wider than what the program gives new files, so tightening them would be
  // noticed.
  std::filesystem::permissions(dir / "shared", std::filesystem::perms(0750));
  std::ofstream(dir / "shared" / "brellow.log") << "";
  std::filesystem::permissions(dir / "shared" / "brellow.log", std::filesystem::perms(0640));
  ASSERT_EQ(test::runBrellow({"--data", (dir / "shared").string(), "init"}).exitCode, 0);
  EXPECT_EQ(mode(dir / "shared"), 0750);
  EXPECT_EQ(mode(dir / "shared" / "brellow.log"), 0640);
}

}  // namespace
}  // namespace brellow
