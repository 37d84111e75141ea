/*
 * Checks what a freshly initialised data folder reports about two screens, and how single
 * preferences are stored, replaced by nothing and refused. Each step is a process of its own, so a
 * value read back must have been saved in the folder and not just kept in memory.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

class CliStateTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // A failed `init` ends the test here, before its body runs.
  void SetUp() override { ASSERT_EQ(run({"init"}).exitCode, 0); }
  test::CliResult run(std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args)); }
};

TEST_F(CliStateTest, InitialRecurringsAndEditorStates) {
  auto r = run({"state", "recurrings"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto recurrings = json::parse(r.out);
  EXPECT_EQ(recurrings["period"], "annual");
  // As the recurrings screen shows it on appearing: nothing repeats yet.
  EXPECT_EQ(recurrings["stats"], json::parse(R"({"id":0,"title":"Yearly","amount":0.0,"currencyCode":"USD",
                                                 "isShortSymbol":false,"subtitle":null,"subtitleOpacity":1.0,
                                                 "isLink":false})"));
  EXPECT_EQ(recurrings["sections"], json::array());

  auto e = run({"state", "entry"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  auto entry = json::parse(e.out);
  // For most keys only their presence is checked, so that a value may change without breaking the
  // test; three starting values are pinned down below.
  for (const char* key :
       {"isLoaded", "date", "recurring", "currency", "amount", "note", "account", "transferAccount", "expenseCategory",
        "incomeCategory", "type", "useAccounts", "accounts", "exCategories", "inCategories", "sheet"})
    EXPECT_TRUE(entry.contains(key)) << key;
  EXPECT_EQ(entry["isLoaded"], false);
  // The amount is text, not a number.
  EXPECT_EQ(entry["amount"], "0");
  EXPECT_EQ(entry["type"], "expense");
}

TEST_F(CliStateTest, PreferencesKeepTheirTypes) {
  // A key that was never set reads as JSON null with a zero-effort default, no error text on the
  // output.
  EXPECT_EQ(run({"prefs", "get", "metric"}).out, "null\n");
  ASSERT_EQ(run({"prefs", "set", "metric", "income"}).exitCode, 0);
  EXPECT_EQ(run({"prefs", "get", "metric"}).out, "\"income\"\n");
  // With `--type bool` the value comes back as a bare `true`; without a type, as above, it comes
  // back as a quoted string.
  ASSERT_EQ(run({"prefs", "set", "displayCoins", "true", "--type", "bool"}).exitCode, 0);
  EXPECT_EQ(run({"prefs", "get", "displayCoins"}).out, "true\n");
  ASSERT_EQ(run({"prefs", "unset", "displayCoins"}).exitCode, 0);
  EXPECT_EQ(run({"prefs", "get", "displayCoins"}).out, "null\n");

  // The key was unset just before, so null afterwards shows that the refused value was not stored
  // in any form.
  auto bad = run({"prefs", "set", "displayCoins", "yes", "--type", "bool"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  EXPECT_EQ(run({"prefs", "get", "displayCoins"}).out, "null\n");
}

TEST_F(CliStateTest, AnEmptySelectedAccountIdRemovesTheKey) {
  // An id is stored first, so that the empty value has something to remove.
  ASSERT_EQ(run({"prefs", "set", "selectedAccountId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}).exitCode, 0);
  ASSERT_EQ(run({"prefs", "set", "selectedAccountId", ""}).exitCode, 0);
  EXPECT_EQ(run({"prefs", "get", "selectedAccountId"}).out, "null\n");
}

}  // namespace
}  // namespace brellow
