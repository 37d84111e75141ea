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

#include "support/fake_http_server.h"
#include "support/raw_http.h"
#include "support/sync_devices.h"

namespace brellow {
namespace {

using nlohmann::json;
using test::eventually;

// A file that is not there yet reads as empty text, which lets the caller poll for a child's
// output before the child has written it.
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

  // Port 0 lets the system choose a free port, so the real one is known only from the line the
  // server prints. Every start may therefore give another port, and whoever holds the old URL must
  // take the new one.
  void start() {
    const auto out = data_ / "serve-out.txt";
    // Output left by an earlier run would match at once and give the port of the server that was
    // killed.
    std::filesystem::remove(out);
    pid_ = test::spawnBrellow({"--data", data_.string(), "serve", "--host", host_, "--port", "0"}, env_, out,
                              data_ / "serve-err.txt");
    // The slash after the digits matters: while the line is only half written the pattern does not
    // match, so a port cut short is never taken.
    const std::regex running("running at http://[^:]+:([0-9]+)/");
    std::smatch m;
    std::string text;  // the match points into it
    const bool up = eventually([&] {
      text = fileText(out);
      return std::regex_search(text, m, running);
    });
    if (!up) throw std::runtime_error("the hub server did not start: " + fileText(data_ / "serve-err.txt"));
    port_ = std::stoi(m[1]);
  }
  // Returns only once the process is gone and reaped, so a following start finds the data folder
  // released. Setting the pid to -1 makes a second call, such as the destructor's after a test's
  // own kill, do nothing; without the guard, kill with -1 would signal every process it may reach.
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

// The parameter is true for a hub on PostgreSQL and false for one on the server's own store.
class HubSyncTest : public test::SyncDevicesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SyncDevicesTest::SetUp();
    // A skip in the base class only returns from the base's SetUp, so it has to be asked for here
    // before a server is started.
    if (IsSkipped()) return;
    // The hub on PostgreSQL: the server's data folder names the database; the devices only the server.
    hubEnv = env;
    // Works on the copy taken while env still held its first value; startHub later puts the
    // server's URL into env, which is what the devices see.
    if (!onPostgres()) hubEnv.erase("BRELLOW_CLOUD_URL");
    ASSERT_EQ(test::runOn(hubData.path(), {"init"}, hubEnv).exitCode, 0);
    startHub();
  }
  bool onPostgres() const { return GetParam(); }
  // The assignment builds the new server before it destroys the old one. A test that replaces a
  // running hub must reset the pointer first, or two servers would share one data folder.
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
    // Polled type by type because the server's store may lag behind the answer a device already
    // got.
    for (const char* type : kTypes)
      EXPECT_TRUE(eventually([&] { return hubRecords(type) == records(device, type); })) << type << " on the server";
  }

  test::TempDir hubData, a, b, c;
  std::map<std::string, std::string> hubEnv;
  // Declared after the folders and so destroyed before them: the server stops while its data
  // folder still exists.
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
  // A comes round a second time because B's transfer reaches the hub only after A's first sync.
  for (const auto* device : {&a, &b, &c, &a}) sync(*device);

  // Offline: none of them syncs while each adds, edits and deletes.
  ASSERT_EQ(run(a, {"delete", shared}).exitCode, 0);
  ASSERT_EQ(run(b, {"edit", shared, "--amount", "25", "--note", "edited"}).exitCode, 0);
  ASSERT_EQ(run(c, {"edit", kept, "--amount", "70"}).exitCode, 0);
  add(a, {"income", "4", "--account", "Cash", "--category", "Salary", "--date", "2026-01-07"});
  add(b, {"expense", "3", "--account", "Bank Account", "--category", "Groceries", "--date", "2026-01-08"});
  add(c, {"expense", "2", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-09"});
  // C has not heard of the deletion, so its Cash stands at -10 + 70 - 2 = 58 when 100 is typed, a
  // move of 42.
  ASSERT_EQ(run(c, {"account", "edit", "Cash", "--balance", "100"}).exitCode, 0);

  // The edit reaches the hub first; the deletion still wins.
  for (const auto* device : {&b, &c, &a, &b, &c, &a}) sync(*device);
  // Two rounds were run: in the first, B and C synced before A had pushed its deletion, so they
  // could learn of it only in the second.
  for (const auto* device : {&a, &b, &c}) {
    const json entries = records(*device, "entries");
    // Four transactions are left, the transfer and the three added offline, yet five entry records
    // are expected. Changing how a transfer or a typed balance is stored may move this number.
    EXPECT_EQ(entries.size(), 5u) << device->path();
    for (const auto& e : entries) EXPECT_NE(e["id"], shared) << "the deleted transaction is back";
  }
  // The transfer as C edited it, 70, and B's expense of 3, which also shows that the edit from 50
  // to 70 arrived.
  EXPECT_EQ(balance(a, "Bank Account"), -73);
  // The balance typed on C moved Cash by 42 from the 58 its transactions implied there.
  expectConsistent({&a, &b, &c}, {{"Cash", 42}});
  expectHubAgrees(a);
  if (onPostgres()) {
    EXPECT_FALSE(std::filesystem::exists(hubData / "hub.sqlite")) << "the database is the hub";
    // A data folder on the database itself holds the same.
    test::TempDir direct;
    // hubEnv still names the database here, while env by now names the server, so this folder
    // syncs without going through the hub.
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
    // The count of finished imports names both the file and the notes in it, so each attempt
    // brings 2,000 new rows.
    const auto file = a.path() / ("import" + std::to_string(imported) + ".csv");
    std::ofstream out(file);
    out << "Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,Currency,Type,Recurring\n";
    // Days run from 01 to 28: r % 28 = 8 gives 09 with its zero, and 9 gives 10 without. The note
    // holds attempt and row number, which keeps rows of equal date and amount from looking like
    // repeats to the import.
    for (int r = 0; r < kRows; ++r)
      out << "2026/01/" << (r % 28 < 9 ? "0" : "") << (1 + r % 28) << ",💵,Cash,🛒,Groceries,n" << imported << "-"
          << r << ",1,USD,expense,\n";
    out.close();
    ASSERT_EQ(run(a, {"import", file.string()}).exitCode, 0);
    ++imported;
    // Started without waiting, so that the server can be killed while this sync is under way.
    const pid_t round = test::spawnOn(a.path(), {"sync"}, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    int status = 0;
    // With WNOHANG waitpid gives the pid if the sync is already over and 0 if it still runs. A
    // child that is over has been reaped here, and its status is kept, so it must not be waited
    // for again below.
    const bool ended = waitpid(round, &status, WNOHANG) == round;
    hub->stop(SIGKILL);
    if (!ended) waitpid(round, &status, 0);
    hub->start();
    // The restarted server has a new port.
    env["BRELLOW_CLOUD_URL"] = hub->url();
    // A non-zero exit means the kill struck while the sync still needed the server. On exit 0 the
    // push was complete, and the next attempt adds more rows and kills sooner.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      cut = true;
      break;
    }
  }
  ASSERT_TRUE(cut) << "no kill landed in the middle of a push";
  for (const auto* device : {&a, &b, &a}) sync(*device);
  // Attempts that got through count as well. If the third kill is the one that lands, 3 * 2000 =
  // 6000 entries are expected, and Cash at -6000, as each row spends 1.
  EXPECT_EQ(count(b, "entries"), static_cast<std::size_t>(imported * kRows));
  EXPECT_EQ(balance(b, "Cash"), -imported * kRows);
  EXPECT_EQ(test::runOn(a.path(), {"sync", "status"}, env).out.find("\"outbox\": 0") != std::string::npos, true);
  expectConsistent({&a, &b});
  expectHubAgrees(b);
}

// Who may sync, on the server's own store.
class HubAccessTest : public HubSyncTest {
 protected:
  // Asks by a command on the hub's own data folder, not over HTTP, so it also works where a
  // request would be refused.
  json devices() { return json::parse(test::runOn(hubData.path(), {"devices"}, hubEnv).out); }
  // One request as a client of our own would send it.
  test::RawAnswer ask(const std::string& method, const std::string& target, const std::string& device,
                      const std::string& key, const std::string& body = "") {
    // A fresh connection for each request, to the port of the server running now.
    test::RawConnection connection(hub->port());
    connection.send(test::requestText(
        method, target, hub->port(),
        {{"Content-Type", "application/json"}, {"X-Brellow-Device", device}, {"X-Brellow-Device-Key", key}}, body));
    return connection.readAnswer();
  }
  // The commit number the server reports serves as a marker: equal before and after means no push
  // was taken in between. A refused request has already failed the test when -1 is returned.
  std::int64_t headCommit(const std::string& device, const std::string& key) {
    const test::RawAnswer state = ask("GET", "/sync/state", device, key);
    EXPECT_EQ(state.status, 200) << state.body;
    return state.status == 200 ? json::parse(state.body)["commit"].get<std::int64_t>() : -1;
  }
};

TEST_P(HubAccessTest, AForgottenDeviceIsRefusedWithAClearMessageAndTheOthersGoOn) {
  for (const auto* device : {&a, &b}) {
    ASSERT_EQ(run(*device, {"init"}).exitCode, 0);
    sync(*device);
  }
  const json listed = devices();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["forgotten"], false);
  EXPECT_TRUE(listed[0]["name"].get<std::string>().starts_with("Command line"));
  const std::string first = listed[0]["id"];
  // Another process does this while the server runs, so the server has to notice it without a
  // restart.
  ASSERT_EQ(test::runOn(hubData.path(), {"devices", "forget", first}, hubEnv).exitCode, 0);
  // Forgetting marks the device and leaves it in the list.
  EXPECT_EQ(devices()[0]["forgotten"], true);
  expectRefusal(test::runOn(hubData.path(), {"devices", "forget", "NO-SUCH-DEVICE"}, hubEnv), {"devices", "forget"},
                {"no device NO-SUCH-DEVICE"});

  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  add(b, {"expense", "4", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-06"});
  // A registered first, at its first start.
  const auto refused = run(a, {"sync"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("removed from this server"), std::string::npos) << refused.err;
  EXPECT_EQ(count(a, "entries"), 1u) << "its store stays";
  EXPECT_GT(sync(b)["pushed"], 0);
  // The one entry is B's own expense of 4.
  EXPECT_EQ(count(b, "entries"), 1u) << "nothing of the forgotten device came";
}

TEST_P(HubAccessTest, BeyondLoopbackADeviceNeedsTheAccessToken) {
  // The first server must be gone before another opens the same data folder on a wider address.
  hub.reset();
  // The device still connects over loopback, so the demand for a token follows from the address
  // the server listens on, not from where the request comes.
  startHub("0.0.0.0");
  // Starts without the server, which makes the sync below the device's first contact.
  ASSERT_EQ(run(a, {"init", "--offline"}).exitCode, 0);
  const auto refused = run(a, {"sync"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("Sign in with the access token first"), std::string::npos) << refused.err;
  EXPECT_TRUE(devices().empty()) << "nothing registered";

  // Trailing white space, such as a line end, is cut off below, because the token is passed on and
  // searched for exactly as it stands.
  std::string token = fileText(hubData / "access-token");
  while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
  env["BRELLOW_CLOUD_TOKEN"] = "not" + token;
  EXPECT_NE(run(a, {"sync"}).exitCode, 0);
  env["BRELLOW_CLOUD_TOKEN"] = token;
  const auto taken = run(a, {"sync"});
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
  // One and not more: the attempts without a token and with a wrong one left no device behind.
  EXPECT_EQ(devices().size(), 1u);
  const auto shown = run(a, {"sync", "status"});
  EXPECT_EQ(shown.out.find(token), std::string::npos) << "the token is never shown";
  EXPECT_EQ(fileText(a / "brellow.log").find(token), std::string::npos) << "nor logged";
}

// A device can neither use another's id nor move its numbers, and a message that is not one changes nothing.
TEST_P(HubAccessTest, AForgedIdOrABadMessageIsRefusedAndChangesNothing) {
  ASSERT_EQ(run(a, {"init"}).exitCode, 0);
  sync(a);
  add(a, {"expense", "3", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-05"});
  sync(a);
  const std::string victim = devices()[0]["id"];
  // Not the key device A registered with, so A's id together with this key has to be refused.
  const std::string key(40, 'k');
  // The outermost braces make an array holding one object; without them the pairs would become the
  // object itself, and rows must be a list.
  const json rows = {{{"changeSetId", "F0F0F0F0-0000-4000-8000-000000000001"},
                      {"changeSet", 999},
                      {"type", "CD_Budget"},
                      {"key", 424242},
                      {"change", {{"op", "insert"}, {"set", {{"amount", 5.0}}}}}}};
  const std::string push = json{{"rows", rows}}.dump();

  test::RawAnswer forged = ask("POST", "/sync/push", victim, key, push);
  EXPECT_EQ(forged.status, 403);
  EXPECT_NE(forged.body.find("registered with another key"), std::string::npos) << forged.body;
  EXPECT_EQ(ask("POST", "/sync/register", victim, key, json{{"device", victim}, {"name", "me"}}.dump()).status, 403)
      << "an id cannot be taken over";

  const std::string mine = "F0F0F0F0-1111-4000-8000-000000000002";
  // The same key is accepted here because the id is new.
  ASSERT_EQ(ask("POST", "/sync/register", mine, key, json{{"device", mine}, {"name", "raw"}}.dump()).status, 200);
  const std::int64_t before = headCommit(mine, key);
  const struct {
    const char* what;
    // The cases run from text that is not JSON to a push of the right shape whose record type is
    // unknown.
    std::string body;
  } bad[] = {
      {"not JSON", "{\"rows\": ["},
      {"no rows", "{}"},
      {"a field of the wrong kind", json{{"rows",
                                          {{{"changeSetId", "X"},
                                            {"changeSet", 1},
                                            {"type", "CD_Budget"},
                                            {"key", 1},
                                            {"change", {{"op", "insert"}, {"set", {{"amount", "five"}}}}}}}}}
                                        .dump()},
      {"an unknown record type", json{{"rows",
                                       {{{"changeSetId", "X"},
                                         {"changeSet", 1},
                                         {"type", "CD_Nothing"},
                                         {"key", 1},
                                         {"change", {{"op", "insert"}}}}}}}
                                     .dump()},
  };
  for (const auto& c : bad) {
    const test::RawAnswer r = ask("POST", "/sync/push", mine, key, c.body);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_NE(r.body.find("error"), std::string::npos) << c.what;
  }
  EXPECT_EQ(headCommit(mine, key), before) << "nothing was taken";

  // Its own push counts under its own id only: the victim's number and records stay.
  ASSERT_EQ(ask("POST", "/sync/push", mine, key, push).status, 200);
  // The number 999 has to be booked under the sending device. Under the victim's id it would put
  // the victim's own count out of step.
  const json state = json::parse(ask("GET", "/sync/state", mine, key).body);
  EXPECT_EQ(state["lastChangeSet"], 999);
  const auto again = sync(a);
  // A had synced all its changes before, so this round only takes: nothing to push, one budget to
  // receive.
  EXPECT_EQ(again["pushed"], 0) << "the victim syncs on as itself";
  EXPECT_EQ(devices()[0]["id"], victim);
  EXPECT_EQ(count(a, "budgets"), 1u) << "and takes the other's budget";
}

// The server fetches the rates with its own app id; a device takes them with its next pull.
TEST_P(HubAccessTest, TheServersRatesReachEveryDevice) {
  test::FakeHttpServer rates(test::FakeHttpServer::always(R"({"rates":{"EUR":0.5,"USD":1}})"));
  // A process reads its environment when it starts, so the hub is stopped before the address and
  // app id of the rates are set.
  hub.reset();
  hubEnv["BRELLOW_RATES_URL"] = rates.baseUrl();
  hubEnv["BRELLOW_RATES_APP_ID"] = "server-app-id";
  // Added while the rates cannot be had: it follows the service, at 1 for now.
  ASSERT_EQ(test::runOn(hubData.path(), {"currency", "add", "EUR"}, {}).exitCode, 0);
  startHub();
  ASSERT_EQ(run(a, {"init"}).exitCode, 0);
  // The -1 stands for a device that has no EUR yet, a value that cannot be mistaken for the rate
  // waited for.
  auto eurRate = [&](const test::TempDir& device) {
    for (const auto& cur : records(device, "currencies"))
      if (cur["code"] == "EUR") return cur["rate"].get<double>();
    return -1.0;
  };
  // Syncs on every try, since a pull made before the server has fetched its rates brings the old
  // one. Comparing with == is exact here, as 0.5 has an exact binary form.
  EXPECT_TRUE(eventually([&] {
    sync(a);
    return eurRate(a) == 0.5;
  })) << "the device has the server's rate";
  for (const auto& target : rates.targets()) EXPECT_NE(target.find("app_id=server-app-id"), std::string::npos);
  // Without this the loop above would also pass if the server had asked for nothing.
  EXPECT_FALSE(rates.targets().empty());
}

// Runs the access tests for the server's own store alone. The convergence tests belong to the
// parent suite and are not repeated under this one.
INSTANTIATE_TEST_SUITE_P(Hub, HubAccessTest, ::testing::Values(false), [](const auto&) { return "OnItsOwnStore"; });

INSTANTIATE_TEST_SUITE_P(Hub, HubSyncTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnPostgres" : "OnItsOwnStore"; });

}  // namespace
}  // namespace brellow
