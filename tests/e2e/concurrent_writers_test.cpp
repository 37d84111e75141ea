// Several brellow processes writing one data folder at once: every account's balance must still
// be what its transactions imply.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/balance_check.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

const std::filesystem::path kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

class ConcurrentCliTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  const std::map<std::string, std::string> env{{"LD_PRELOAD", kFakeTime.string()},
                                               {"FAKETIME", "@2026-06-15 12:00:00"}};

  void SetUp() override {
    if (!std::filesystem::exists(kFakeTime)) GTEST_SKIP() << "needs libfaketime";
    ASSERT_EQ(run({"init"}).exitCode, 0);
  }
  test::CliResult run(std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args), env); }
  std::string idFrom(const test::CliResult& r) { return r.out.substr(0, r.out.find('\n')); }
};

TEST_F(ConcurrentCliTest, ParallelWritersKeepEveryBalanceEqualToItsTransactions) {
  // Due for catch-up: every `state` below races to book the missed months.
  ASSERT_EQ(run({"add", "expense", "7", "--account", "Cash", "--category", "Home", "--date", "2026-01-10", "--repeat",
                 "monthly"})
                .exitCode,
            0);

  auto writer = [&](const std::string& account, const std::string& type, const std::string& category) {
    for (int i = 0; i < 30; ++i) {
      auto added = run({"add", type, "1", "--account", account, "--category", category});
      ASSERT_EQ(added.exitCode, 0) << added.err;
      const std::string id = idFrom(added);
      // Edits and deletes of one's own transactions never conflict; their balance moves must still add up.
      if (i % 3 == 1) {
        auto edited = run({"edit", id, "--amount", "2,5"});
        EXPECT_EQ(edited.exitCode, 0) << edited.err;
      }
      if (i % 5 == 2) {
        auto deleted = run({"delete", id});
        EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
      }
    }
  };
  auto transfers = [&] {
    for (int i = 0; i < 15; ++i) {
      auto r = run({"add", "transfer", "3", "--account", "Bank Account", "--to", "Cash"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      if (i % 4 == 0) {
        auto edited = run({"edit", idFrom(r), "--amount", "4"});
        EXPECT_EQ(edited.exitCode, 0) << edited.err;
      }
    }
  };
  auto catchUp = [&] {
    // A catch-up that loses the race to another is refused as a whole and logged; none fails the command.
    for (int i = 0; i < 10; ++i) {
      auto shown = run({"state", "balance"});
      EXPECT_EQ(shown.exitCode, 0) << shown.err;
    }
  };

  std::vector<std::thread> threads;
  threads.emplace_back(writer, "Cash", "expense", "Groceries");
  threads.emplace_back(writer, "Cash", "income", "Salary");
  threads.emplace_back(writer, "Bank Account", "expense", "Groceries");
  threads.emplace_back(transfers);
  threads.emplace_back(catchUp);
  for (auto& t : threads) t.join();

  test::expectBalancesFollowEntries(dir.path(), {}, env);
  const json entries = test::recordsOn(dir.path(), "entries", env);

  // The repeating "Home" expense was booked once for each month from January to June, whoever won the race.
  int rents = 0;
  for (const auto& e : entries)
    if (e["amount"] == 7) ++rents;
  EXPECT_EQ(rents, 6);
}

}  // namespace
}  // namespace brellow
