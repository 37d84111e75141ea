// Deleting a category through the command line: its transactions stay what they were booked as,
// on this device and, through the cloud, on the others; every balance keeps following its entries.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/balance_check.h"
#include "support/pg_cluster.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

std::string firstLine(const test::CliResult& r) { return r.out.substr(0, r.out.find('\n')); }

test::CliResult succeeded(test::CliResult r) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r;
}

json recordWithId(const json& records, const std::string& id) {
  for (const auto& r : records)
    if (r["id"] == id) return r;
  return nullptr;
}

TEST(DeletedCategory, ItsTransactionsKeepTheirKindAndEveryBalanceFollowsItsEntries) {
  test::TempDir dir;
  auto run = [&](std::vector<std::string> args) { return succeeded(test::runOn(dir.path(), std::move(args))); };
  auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    test::expectBalancesFollowEntries(dir.path(), {{"Cash", 100}});
  };
  run({"init"});
  run({"account", "edit", "Cash", "--balance", "100"});
  const std::string pay = firstLine(run(
      {"add", "income", "40", "--account", "Cash", "--category", "Salary", "--date", "2026-01-05", "--note", "pay"}));
  const std::string bonus =
      firstLine(run({"add", "income", "7", "--account", "Cash", "--category", "Salary", "--date", "2026-01-06"}));
  const std::string food =
      firstLine(run({"add", "expense", "15", "--account", "Cash", "--category", "Groceries", "--date", "2026-01-07"}));
  check("booked");

  run({"category", "delete", "Salary", "--type", "income"});
  run({"category", "delete", "Groceries"});
  const json entries = test::recordsOn(dir.path(), "entries");
  for (const auto& [id, type] : {std::pair{pay, "income"}, {bonus, "income"}, {food, "expense"}}) {
    const json e = recordWithId(entries, id);
    EXPECT_TRUE(e["category"].is_null());
    EXPECT_EQ(e["type"], type);
  }
  check("after deleting the categories");

  // The export says what they are, and the editor still takes them for what they were.
  const auto file = dir / "out.csv";
  run({"export", "-o", file.string()});
  std::stringstream csv;
  csv << std::ifstream(file).rdbuf();
  EXPECT_NE(csv.str().find("2026/01/05,💵,Cash,,,pay,40.0,USD,income,"), std::string::npos) << csv.str();
  run({"edit", pay, "--amount", "50"});
  check("after editing a former income");
  run({"delete", bonus});
  run({"delete", food});
  check("after deleting former transactions");
  double cash = 0;
  for (const auto& a : test::recordsOn(dir.path(), "accounts"))
    if (a["name"] == "Cash") cash = a["balance"];
  EXPECT_EQ(cash, 150);
}

// Two devices of one user: a category deleted on one leaves its transactions what they were on
// the other, and on a device that starts later from the cloud.
class DeletedCategoryOnTwoDevices : public test::PgSuite {
 protected:
  void SetUp() override {
    PgSuite::SetUp();
    if (IsSkipped()) return;
    env["BRELLOW_CLOUD_URL"] = freshDatabase("kinds");
  }
  test::CliResult run(const test::TempDir& device, std::vector<std::string> args) {
    return succeeded(test::runOn(device.path(), std::move(args), env));
  }

  std::map<std::string, std::string> env;
  test::TempDir a, b, later;
};

TEST_F(DeletedCategoryOnTwoDevices, TheKindTravelsWithTheTransaction) {
  run(a, {"init"});
  run(a, {"sync"});
  run(b, {"init"});
  run(b, {"sync"});
  const std::string pay =
      firstLine(run(a, {"add", "income", "40", "--account", "Cash", "--category", "Salary", "--date", "2026-01-05"}));
  run(a, {"add", "income", "9", "--account", "Cash", "--category", "Salary", "--date", "2026-01-06"});
  run(a, {"sync"});
  run(b, {"sync"});

  run(b, {"category", "delete", "Salary", "--type", "income"});
  run(b, {"sync"});
  run(a, {"sync"});
  const json onA = recordWithId(test::recordsOn(a.path(), "entries", env), pay);
  EXPECT_TRUE(onA["category"].is_null());
  EXPECT_EQ(onA["type"], "income");

  // A deletion on the first device takes back exactly what the income added, everywhere.
  run(a, {"delete", pay});
  run(a, {"sync"});
  run(b, {"sync"});
  run(later, {"init"});
  run(later, {"sync"});
  for (const test::TempDir* device : {&a, &b, &later}) {
    test::expectBalancesFollowEntries(device->path(), {}, env);
    for (const auto& account : test::recordsOn(device->path(), "accounts", env))
      if (account["name"] == "Cash") {
        EXPECT_EQ(account["balance"], 9) << device->path();
      }
  }
  for (const char* type : {"categories", "accounts", "entries"}) {
    EXPECT_EQ(test::recordsOn(a.path(), type, env), test::recordsOn(b.path(), type, env)) << type;
    EXPECT_EQ(test::recordsOn(a.path(), type, env), test::recordsOn(later.path(), type, env)) << type;
  }
}

}  // namespace
}  // namespace brellow
