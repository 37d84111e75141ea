// Three devices of one user making random changes for a bounded time (adds, edits, deletions of
// transactions and transfers, new and deleted accounts), each syncing now and then, one killed
// in the middle of a round now and then, and the cloud database restarted now and then; the third
// device also runs `brellow serve`, whose rounds meet the ones made there by hand. At the end
// every device, and a device made fresh from the cloud, hold the same records, none twice, with
// every balance as its transactions imply.
//
// BRELLOW_SOAK_SECONDS sets the time of the changes (default 90), BRELLOW_SOAK_SEED the seed of
// a run to replay (printed at the start).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "support/sync_devices.h"

namespace brellow {
namespace {

using nlohmann::json;

class SyncSoakTest : public test::SyncDevicesTest {
 protected:
  static long fromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
  }

  const test::TempDir& anyDevice() { return *devices[pick(devices.size())]; }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; }
  std::string amount() {
    const int cents = std::uniform_int_distribution<int>(1, 9999)(random);
    return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
  }
  std::string date() { return "2026-01-" + std::string(1, char('1' + pick(9))) + std::to_string(pick(10)); }
  std::vector<std::string> accountNames(const test::TempDir& device) {
    std::vector<std::string> names;
    for (const auto& account : records(device, "accounts")) names.push_back(account["name"]);
    return names;
  }
  // A command that may fail because the device has heard of a concurrent change (a transaction
  // deleted elsewhere); it must never crash.
  void attempt(const test::TempDir& device, const std::vector<std::string>& args) {
    const auto r = run(device, args);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << args[0] << ": " << r.err;
    ++changes;
  }

  void change(const test::TempDir& device) {
    const double p = std::uniform_real_distribution<double>(0, 1)(random);
    auto names = accountNames(device);
    if (names.empty()) return;
    const std::string account = names[pick(names.size())];
    if (p < 0.30) {
      const bool income = chance(0.25);
      attempt(device, {"add", income ? "income" : "expense", amount(), "--account", account, "--category",
                       income ? "Salary" : "Groceries", "--date", date()});
    } else if (p < 0.45) {
      const std::string to = names[pick(names.size())];
      if (to != account)
        attempt(device, {"add", "transfer", amount(), "--account", account, "--to", to, "--date", date()});
    } else if (p < 0.65 || p < 0.85) {
      const json entries = records(device, "entries");
      if (entries.empty()) return;
      const std::string id = entries[pick(entries.size())]["id"];
      if (p < 0.65)
        attempt(device, {"edit", id, "--amount", amount()});
      else
        attempt(device, {"delete", id});
    } else if (p < 0.93) {
      attempt(device, {"account", "add", "Account " + std::to_string(++accountsMade)});
    } else {
      // Only accounts made here: the defaults stay for the other changes.
      std::vector<std::string> made;
      for (const auto& n : names)
        if (n.rfind("Account ", 0) == 0) made.push_back(n);
      if (!made.empty()) attempt(device, {"account", "delete", made[pick(made.size())]});
    }
  }

  // A round killed after a random moment; it may have ended by then.
  void killMidRound(const test::TempDir& device) {
    const pid_t pid = test::spawnOn(device.path(), {"sync"}, env);
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(250)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ++kills;
  }

  void restartDatabase() {
    cluster->stop();
    // A device that tries meanwhile is told, and keeps its changes.
    const auto r = run(anyDevice(), {"sync"});
    EXPECT_NE(r.exitCode, 0);
    cluster->start();
    ++restarts;
  }

  std::mt19937_64 random;
  test::TempDir a, b, c;
  std::vector<const test::TempDir*> devices{&a, &b, &c};
  int accountsMade = 0, changes = 0, rounds = 0, kills = 0, restarts = 0;
};

TEST_F(SyncSoakTest, ThreeDevicesAgreeAfterRandomChangesKillsAndRestarts) {
  const auto seed = static_cast<std::uint64_t>(
      fromEnvironment("BRELLOW_SOAK_SEED", std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffff));
  random.seed(seed);
  std::cout << "BRELLOW_SOAK_SEED=" << seed << std::endl;
  RecordProperty("seed", std::to_string(seed));
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(fromEnvironment("BRELLOW_SOAK_SECONDS", 90));

  ASSERT_EQ(run(a, {"init"}).exitCode, 0);
  ASSERT_EQ(run(a, {"account", "edit", "Cash", "--balance", "1000"}).exitCode, 0);
  sync(a);
  for (const test::TempDir* device : {&b, &c}) {
    ASSERT_EQ(run(*device, {"init"}).exitCode, 0);
    sync(*device);
  }

  const pid_t serving = test::spawnOn(c.path(), {"serve", "--port", "0"}, env);
  while (std::chrono::steady_clock::now() < deadline && !HasFailure()) {
    const test::TempDir& device = anyDevice();
    const double p = std::uniform_real_distribution<double>(0, 1)(random);
    if (p < 0.70) {
      change(device);
    } else if (p < 0.93) {
      sync(device);
      ++rounds;
    } else if (p < 0.98) {
      killMidRound(device);
    } else {
      restartDatabase();
    }
  }
  kill(serving, SIGTERM);
  int served = 0;
  waitpid(serving, &served, 0);
  EXPECT_TRUE(WIFEXITED(served) && WEXITSTATUS(served) == 0) << "brellow serve ended with " << served;
  std::cout << changes << " changes, " << rounds << " rounds, " << kills << " rounds killed, " << restarts
            << " database restarts" << std::endl;

  // Every device sends what it has, then takes in what the others sent.
  for (int pass = 0; pass < 2; ++pass)
    for (const test::TempDir* device : devices) sync(*device);
  for (const test::TempDir* device : devices) {
    const json state = status(*device);
    EXPECT_EQ(state["outbox"], 0) << state.dump();
    EXPECT_EQ(state["refusedRows"]["count"], 0) << state.dump();
  }
  expectConsistent(devices, {{"Cash", 1000}});
  if (HasFailure()) std::cout << "replay with BRELLOW_SOAK_SEED=" << seed << std::endl;
}

}  // namespace
}  // namespace brellow
