// Command-line devices synced through `brellow serve` as their hub, the hub on the server's own
// store or on a throw-away PostgreSQL cluster. Each scenario ends with the check every sync test
// ends with: the same records everywhere, none twice, every balance what its entries imply.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "support/raw_http.h"
#include "support/sync_devices.h"

namespace brellow {
namespace {

using nlohmann::json;
using test::eventually;

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `brellow serve` on the hub's data folder, started again after a kill as often as asked.
class HubServer {
 public:
  HubServer(const std::filesystem::path& data, std::map<std::string, std::string> env, std::string host = "127.0.0.1")
      : data_(data), env_(std::move(env)), host_(std::move(host)) {
    start();
  }
  ~HubServer() { stop(SIGTERM); }

  void start() {
    const auto out = data_ / "serve-out.txt";
    std::filesystem::remove(out);
    pid_ = test::spawnBrellow({"--data", data_.string(), "serve", "--host", host_, "--port", "0"}, env_, out,
                              data_ / "serve-err.txt");
    const std::regex running("running at http://[^:]+:([0-9]+)/");
    std::smatch m;
    const bool up = eventually([&] {
      const std::string text = fileText(out);
      return std::regex_search(text, m, running);
    });
    if (!up) throw std::runtime_error("the hub server did not start: " + fileText(data_ / "serve-err.txt"));
    port_ = std::stoi(m[1]);
  }
  void stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::filesystem::path data_;
  std::map<std::string, std::string> env_;
  std::string host_;
  pid_t pid_ = -1;
  int port_ = 0;
};

constexpr const char* kTypes[] = {"currencies", "categories", "accounts", "entries", "budgets"};

class HubSyncTest : public test::SyncDevicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SyncDevicesTest::SetUp();
    if (IsSkipped()) return;
    // The hub on PostgreSQL: the server's data folder names the database; the devices only the server.
    hubEnv = env;
    if (!onPostgres()) hubEnv.erase("BRELLOW_CLOUD_URL");
    ASSERT_EQ(test::runOn(hubData.path(), {"init"}, hubEnv).exitCode, 0);
    startHub();
  }
  bool onPostgres() const { return GetParam(); }
  void startHub(const std::string& host = "127.0.0.1") {
    hub = std::make_unique<HubServer>(hubData.path(), hubEnv, host);
    env["BRELLOW_CLOUD_URL"] = hub->url();
  }
  void restartHub() {
    hub->stop(SIGKILL);
    hub->start();
    env["BRELLOW_CLOUD_URL"] = hub->url();
  }
  json hubRecords(const std::string& type) { return test::recordsOn(hubData.path(), type, hubEnv); }
  // The server's own store takes every device's changes too, in the background.
  void expectHubAgrees(const test::TempDir& device) {
    for (const char* type : kTypes)
      EXPECT_TRUE(eventually([&] { return hubRecords(type) == records(device, type); })) << type << " on the server";
  }

  test::TempDir hubData, a, b, c;
  std::map<std::string, std::string> hubEnv;
  std::unique_ptr<HubServer> hub;
};

TEST_P(HubSyncTest, ThreeDevicesEditOfflineAndAllConvergeADeletionWinningOverAnEdit) {
  for (const auto* device : {&a, &b, &c}) {
    ASSERT_EQ(run(*device, {"init"}).exitCode, 0);
    sync(*device);
  }
  EXPECT_EQ(records(b, "categories"), records(a, "categories")) << "seeded once, on the server, and taken by all";
  const std::string shared =
      add(a, {"expense", "10", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  const std::string kept =
      add(b, {"transfer", "50", "--account", "Bank Account", "--to", "Cash", "--date", "2026-01-06"});
  for (const auto* device : {&a, &b, &c, &a}) sync(*device);

  // Offline: none of them syncs while each adds, edits and deletes.
  ASSERT_EQ(run(a, {"delete", shared}).exitCode, 0);
  ASSERT_EQ(run(b, {"edit", shared, "--amount", "25", "--note", "edited"}).exitCode, 0);
  ASSERT_EQ(run(c, {"edit", kept, "--amount", "70"}).exitCode, 0);
  add(a, {"income", "4", "--account", "Cash", "--category", "Salary", "--date", "2026-01-07"});
  add(b, {"expense", "3", "--account", "Bank Account", "--category", "Groceries", "--date", "2026-01-08"});
  add(c, {"expense", "2", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-09"});
  ASSERT_EQ(run(c, {"account", "edit", "Cash", "--balance", "100"}).exitCode, 0);

  // The edit reaches the hub first; the deletion still wins.
  for (const auto* device : {&b, &c, &a, &b, &c, &a}) sync(*device);
  for (const auto* device : {&a, &b, &c}) {
    const json entries = records(*device, "entries");
    EXPECT_EQ(entries.size(), 5u) << device->path();
    for (const auto& e : entries) EXPECT_NE(e["id"], shared) << "the deleted transaction is back";
  }
  EXPECT_EQ(balance(a, "Bank Account"), -73);
  // The balance typed on C moved Cash by 42 from the 58 its transactions implied there.
  expectConsistent({&a, &b, &c}, {{"Cash", 42}});
  expectHubAgrees(a);
  if (onPostgres()) {
    EXPECT_FALSE(std::filesystem::exists(hubData / "hub.sqlite")) << "the database is the hub";
    // A data folder on the database itself holds the same.
    test::TempDir direct;
    std::map<std::string, std::string> pg = hubEnv;
    ASSERT_EQ(test::runOn(direct.path(), {"init"}, pg).exitCode, 0);
    ASSERT_EQ(test::runOn(direct.path(), {"sync"}, pg).exitCode, 0);
    for (const char* type : kTypes) EXPECT_EQ(test::recordsOn(direct.path(), type, pg), records(a, type)) << type;
  }
}

// The server killed while it takes a push of 2,000 changes, then started again: the next
// rounds finish the work, nothing lost or twice.
TEST_P(HubSyncTest, AServerKilledInThePushOf2000ChangesLosesAndDuplicatesNothing) {
  for (const auto* device : {&a, &b}) {
    ASSERT_EQ(run(*device, {"init"}).exitCode, 0);
    sync(*device);
  }
  constexpr int kRows = 2000;
  int imported = 0;
  bool cut = false;
  // Killed sooner each time until a kill lands before the push's answer.
  for (int delayMs : {400, 200, 100, 50, 25, 12, 6, 3}) {
    const auto file = a.path() / ("import" + std::to_string(imported) + ".csv");
    std::ofstream out(file);
    out << "Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring\n";
    for (int r = 0; r < kRows; ++r)
      out << "2026/01/" << (r % 28 < 9 ? "0" : "") << (1 + r % 28) << ",💵,Cash,🛒,Groceries,n" << imported << "-"
          << r << ",1,USD,expense,\n";
    out.close();
    ASSERT_EQ(run(a, {"import", file.string()}).exitCode, 0);
    ++imported;
    const pid_t round = test::spawnOn(a.path(), {"sync"}, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    int status = 0;
    const bool ended = waitpid(round, &status, WNOHANG) == round;
    hub->stop(SIGKILL);
    if (!ended) waitpid(round, &status, 0);
    hub->start();
    env["BRELLOW_CLOUD_URL"] = hub->url();
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      cut = true;
      break;
    }
  }
  ASSERT_TRUE(cut) << "no kill landed in the middle of a push";
  for (const auto* device : {&a, &b, &a}) sync(*device);
  EXPECT_EQ(count(b, "entries"), static_cast<std::size_t>(imported * kRows));
  EXPECT_EQ(balance(b, "Cash"), -imported * kRows);
  EXPECT_EQ(test::runOn(a.path(), {"sync", "status"}, env).out.find("\"outbox\": 0") != std::string::npos, true);
  expectConsistent({&a, &b});
  expectHubAgrees(b);
}

INSTANTIATE_TEST_SUITE_P(Hub, HubSyncTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnPostgres" : "OnItsOwnStore"; });

}  // namespace
}  // namespace brellow
