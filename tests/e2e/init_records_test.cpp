#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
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

TEST(CliInit, GermanLocaleSeedsEurosOnce) {
  test::TempDir dir;
  std::map<std::string, std::string> german{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}};
  auto r = test::runOn(dir.path(), {"init"}, german);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  auto currencies = records(dir, "currencies");
  ASSERT_EQ(currencies.size(), 159u);
  EXPECT_EQ(currencies.front()["code"], "AED");
  EXPECT_EQ(currencies.back()["code"], "ZMW");
  std::vector<std::string> selected, current;
  for (auto& c : currencies) {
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
  for (auto& c : records(dir, "currencies")) EXPECT_EQ(c["isCurrent"].get<bool>(), c["code"] == "USD") << c["code"];
}

TEST(CliInit, NoAccountsSwitchesAccountsOff) {
  test::TempDir dir;
  ASSERT_EQ(test::runOn(dir.path(), {"init", "--no-accounts"}).exitCode, 0);
  auto prefs = json::parse(fileBytes(dir / "preferences.json"));
  EXPECT_EQ(prefs["useAccounts"], false);
  EXPECT_EQ(prefs["isOnboarded"], true);
}

TEST(CliStore, BadStoreFileIsOneLineAndUntouched) {
  test::TempDir dir;
  {
    std::ofstream out(dir / "store.sqlite", std::ios::binary);
    out << std::string(4096, 'z');
  }
  const auto before = fileBytes(dir / "store.sqlite");
  auto r = test::runOn(dir.path(), {"records", "accounts"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.err.rfind("Could not create ModelContainer: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(fileBytes(dir / "store.sqlite"), before);
}

TEST(CliStore, DataFolderThatCannotBeMadeIsAClearError) {
  test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  auto r = test::runBrellow({"--data", (dir / "file" / "brellow").string(), "init"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("brellow"), std::string::npos);
}

}  // namespace
}  // namespace brellow
