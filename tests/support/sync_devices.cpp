/*
 * Treats temporary data folders as devices that sync through one cloud database. SetUp puts the
 * URL of a fresh database into env, and the commands run through the fixture pass env on, which is
 * what joins the devices. The helpers run a command, expect it to succeed and return its parsed
 * output. expectConsistent compares the devices with each other and with a newly made one, then
 * checks the records for duplicates and the balances against the entries.
 */
#include "support/sync_devices.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace brellow::test {

using nlohmann::json;

pid_t spawnOn(const std::filesystem::path& data, const std::vector<std::string>& command,
              const std::map<std::string, std::string>& env) {
  std::vector<std::string> args{"--data", data.string()};
  args.insert(args.end(), command.begin(), command.end());
  return spawnBrellow(args, env, "/dev/null", "/dev/null");
}

// Polls every 200 ms against a steady clock, which changes of the system time do not move. A call
// to done is not cut short, so one that blocks can hold this past the minute.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

void SyncDevicesTest::SetUp() {
  PgSuite::SetUp();
  // A skip in the base SetUp returns from that function alone, so without this check the code
  // would go on to ask for a database.
  if (IsSkipped()) return;
  env["BRELLOW_CLOUD_URL"] = freshDatabase("devices");
}

CliResult SyncDevicesTest::run(const TempDir& device, std::vector<std::string> args) {
  return runOn(device.path(), std::move(args), env);
}

std::string SyncDevicesTest::add(const TempDir& device, std::vector<std::string> args) {
  args.insert(args.begin(), "add");
  auto r = run(device, args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The id is the first line of the output. With no newline, find gives npos and the whole output
  // is returned.
  return r.out.substr(0, r.out.find('\n'));
}

json SyncDevicesTest::sync(const TempDir& device) {
  auto r = run(device, {"sync"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // After a failed command the result is a null json, so the test reports the exit code above
  // rather than a parse error.
  return r.exitCode == 0 ? json::parse(r.out) : json();
}

// The first round sends what first has, the second takes that in and sends what second has, and
// the third brings that back to first.
void SyncDevicesTest::settle(const TempDir& first, const TempDir& second) {
  sync(first);
  sync(second);
  sync(first);
}

json SyncDevicesTest::status(const TempDir& device) {
  auto r = run(device, {"sync", "status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.exitCode == 0 ? json::parse(r.out) : json();
}

json SyncDevicesTest::records(const TempDir& device, const std::string& type) {
  return recordsOn(device.path(), type, env);
}

double SyncDevicesTest::balance(const TempDir& device, const std::string& name) {
  for (const auto& account : records(device, "accounts"))
    if (account["name"] == name) return account["balance"];
  // A missing account fails the test here, so the 0 returned is not mistaken for a real balance.
  ADD_FAILURE() << "no account " << name;
  return 0;
}

std::size_t SyncDevicesTest::count(const TempDir& device, const std::string& type) {
  return records(device, type).size();
}

std::string SyncDevicesTest::log(const TempDir& device) {
  std::ifstream in(device.path() / "brellow.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Passed to the records command and used as the map keys that the checks below look up with at(),
// which throws when a key is missing.
constexpr const char* kTypes[] = {"currencies", "categories", "accounts", "entries", "budgets"};

// What makes two records the same record, or two records of one meaning.
void expectNoDuplicates(const std::map<std::string, json>& all) {
  // insert reports false for a value already in the set, so a repeated identity fails, and the
  // loop goes on to report further ones.
  auto once = [](const json& list, const std::function<std::string(const json&)>& identity, const char* what) {
    std::set<std::string> seen;
    for (const auto& r : list) EXPECT_TRUE(seen.insert(identity(r)).second) << what << " twice: " << identity(r);
  };
  once(
      all.at("currencies"), [](const json& c) { return c["code"].get<std::string>(); }, "currency");
  once(
      all.at("categories"), [](const json& c) { return c["id"].get<std::string>(); }, "category");
  // The type is part of the identity: an income and an expense category may share a name.
  once(
      all.at("categories"),
      [](const json& c) { return c["type"].get<std::string>() + " " + c["name"].get<std::string>(); }, "category name");
  once(
      all.at("accounts"), [](const json& a) { return a["id"].get<std::string>(); }, "account");
  once(
      all.at("accounts"), [](const json& a) { return a["name"].get<std::string>(); }, "account name");
  once(
      all.at("entries"), [](const json& e) { return e["id"].get<std::string>(); }, "transaction");
  EXPECT_LE(all.at("budgets").size(), 1u) << "monthly budgets";
}

// Works out the balances from the entries alone and compares them with the stored ones.
void expectBalancesImplied(const std::map<std::string, json>& all, const std::map<std::string, double>& opening) {
  std::map<std::string, std::string> kindOf;
  for (const auto& c : all.at("categories")) kindOf[c["id"]] = c["type"];
  std::map<std::string, double> implied;
  for (const auto& e : all.at("entries")) {
    if (e["account"].is_null()) continue;
    // Spending is the default. Income adds, and so does an entry with no category that links to
    // another, the receiving leg of a transfer. Moving 30 between accounts of one currency gives
    // -30 on the source, which has no link in "entry", and +30 on the destination.
    double sign = -1;
    if (!e["category"].is_null() && kindOf[e["category"]] == "income") sign = 1;
    if (e["category"].is_null() && !e["entry"].is_null()) sign = 1;
    implied[e["account"]] += sign * e["amount"].get<double>();
  }
  for (const auto& account : all.at("accounts")) {
    const std::string name = account["name"];
    // Opening balances go by account name but the sums by id, so the names have to be unique,
    // which expectNoDuplicates checks first.
    const double start = opening.contains(name) ? opening.at(name) : 0;
    // Amounts of whole cents: the sum here may differ from the stored one in its last bits only.
    EXPECT_NEAR(account["balance"].get<double>(), start + implied[account["id"]], 1e-6) << name;
  }
}

}  // namespace

// The given devices are not synced here, so the caller has to settle them first. A failed ASSERT
// leaves this function but not the test that called it.
void SyncDevicesTest::expectConsistent(const std::vector<const TempDir*>& devices,
                                       const std::map<std::string, double>& opening) {
  ASSERT_FALSE(devices.empty());
  TempDir fresh;
  ASSERT_EQ(run(fresh, {"init"}).exitCode, 0);
  sync(fresh);
  std::map<std::string, json> first;
  for (const char* type : kTypes) first[type] = records(*devices.front(), type);
  // Compares whole json arrays, so the order of the records counts as well as their fields.
  for (const TempDir* other : devices)
    for (const char* type : kTypes) EXPECT_EQ(records(*other, type), first[type]) << type << " on " << other->path();
  for (const char* type : kTypes) EXPECT_EQ(records(fresh, type), first[type]) << type << " on a fresh device";
  expectNoDuplicates(first);
  expectBalancesImplied(first, opening);
}

}  // namespace brellow::test
