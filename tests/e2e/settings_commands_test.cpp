/*
 * Runs the command line program against a seeded data folder and checks what its budget, account
 * and category commands store, reorder, delete and refuse. A test changes data through ok(), or
 * through run() when it expects a refusal or wants the whole output, and then reads the result
 * back through further commands that print JSON. The folder is the only state handed from one
 * command to the next, so the steps of a test build on each other and their order matters. The
 * refusal tests fill a table of bad commands and compare a dump of the data from before and after
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

// The multi-threaded build of libfaketime at its x86_64 multiarch path; on a machine that keeps it
// elsewhere these tests skip.
const std::filesystem::path kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Counts newline characters, not pieces of text: "a\n" is 1, and so is "a\nb".
std::size_t lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// A seeded data folder ("Bank Account" and "Cash" in dollars, the default categories), with the
// binary's clock started at the middle of March 2026 so that "this month" holds still.
class CliSettingsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees the records of another.
  test::TempDir dir;

  // A skip or a failed ASSERT here keeps the test body from running, so a body can rely on the
  // seeded records.
  void SetUp() override {
    // The loader merely warns about a preload it can't find and goes on with the real clock, under
    // which the checks for "March" would depend on the day of the run.
    if (!std::filesystem::exists(kFakeTime)) GTEST_SKIP() << "needs libfaketime";
    ASSERT_EQ(run({"init"}).exitCode, 0);
  }

  // The leading @ lets the faked clock run on from that moment instead of freezing it. Noon in the
  // middle of the month is far enough from both ends that no time zone moves the date into another
  // month.
  const std::map<std::string, std::string> midMarch{{"LD_PRELOAD", kFakeTime.string()},
                                                    {"FAKETIME", "@2026-03-15 12:00:00"}};

  test::CliResult run(std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args), midMarch); }
  // A command that succeeds; its first output line.
  std::string ok(const std::vector<std::string>& args) {
    // The commands that add something print the new id on their first line, which is how tests get
    // hold of ids. Output without a newline comes back whole, because find then gives npos. The
    // check is an EXPECT, as ASSERT can't be used in a function that returns a value, so the test
    // goes on after a failure. Pass at least two words: the failure message reads args.at(1).
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args.at(0) << " " << args.at(1) << ": " << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  json records(const std::string& type) { return test::recordsOn(dir.path(), type, midMarch); }
  json state(const std::string& name) {
    // Output that isn't JSON makes parse throw, which GoogleTest reports as a failure of the test.
    auto r = run({"state", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out);
  }
  json named(const std::string& type, const std::string& name) {
    // The first match in the order the records are printed wins, which matters once two records
    // share a name. No match gives a JSON null, so a test can ask is_null() to see that a record
    // is gone.
    for (auto& r : records(type))
      if (r["name"] == name) return r;
    return nullptr;
  }
  // The names of the accounts of one group, or the categories of one type, in their order.
  std::vector<std::string> order(const std::string& type, const std::function<bool(const json&)>& inGroup) {
    std::vector<json> group;
    for (auto& r : records(type))
      if (inGroup(r)) group.push_back(r);
    // Only the relative size of the numbers counts, so gaps are fine: 0, 3, 4 gives the same names
    // as 0, 1, 2. The sort isn't stable, so two equal numbers within a group would leave their
    // order open.
    std::sort(group.begin(), group.end(), [](const json& a, const json& b) { return a["order"] < b["order"]; });
    std::vector<std::string> names;
    for (auto& r : group) names.push_back(r["name"]);
    return names;
  }
  std::vector<std::string> accountOrder(bool active) {
    return order("accounts", [active](const json& a) { return a["isActive"] == active; });
  }
  std::vector<std::string> categoryOrder(const std::string& type) {
    // Capturing type by reference is enough, as order() is done with the function before it
    // returns.
    return order("categories", [&type](const json& c) { return c["type"] == type; });
  }
  std::string everything() {
    // Joins the raw output, so a changed field, a new record or a different printing order all
    // show up as a difference. The selected account is included because editing an account can
    // clear it.
    std::string all;
    for (const char* type : {"accounts", "categories", "budgets", "entries", "currencies"})
      all += run({"records", type}).out;
    return all + run({"prefs", "get", "selectedAccountId"}).out;
  }
};

TEST_F(CliSettingsTest, MonthlyAndCategoryBudgets) {
  ok({"budget", "set", "0"});  // "Create Budget" left at 0 stores nothing
  EXPECT_TRUE(records("budgets").empty());

  ok({"budget", "set", "1000"});
  ok({"budget", "set", "100"});  // changes the one budget
  // An ASSERT, since the next line indexes the first budget.
  ASSERT_EQ(records("budgets").size(), 1u);
  EXPECT_EQ(records("budgets")[0]["amount"], 100.0);

  ok({"budget", "category", "Groceries", "50"});
  // A comma works as the decimal separator: "20,5" is stored as 20.5.
  ok({"budget", "category", "Home", "20,5"});
  ok({"add", "expense", "30", "--category", "Groceries"});
  EXPECT_EQ(named("categories", "Groceries")["budget"], 50.0);
  EXPECT_EQ(named("categories", "Home")["budget"], 20.5);

  json monthly = state("monthly");
  EXPECT_EQ(monthly["slides"][0]["title"], "March");
  EXPECT_EQ(monthly["slides"][0]["subtitle"], 70.0);  // 100 budgeted, 30 spent
  // Home has a budget but no spending and gets no row; Groceries has both. The row's budget is the
  // share used up, 30 of 50, which is 0.6.
  ASSERT_EQ(monthly["rows"].size(), 1u);
  EXPECT_EQ(monthly["rows"][0]["label"], "Groceries");
  EXPECT_DOUBLE_EQ(monthly["rows"][0]["budget"], 0.6);

  ok({"budget", "category", "Groceries", "0"});  // 0 removes it
  EXPECT_TRUE(named("categories", "Groceries")["budget"].is_null());
  // The row itself stays because the 30 are still spent this month; only its share goes.
  EXPECT_TRUE(state("monthly")["rows"][0]["budget"].is_null());

  ok({"budget", "delete"});  // takes every category budget with it
  EXPECT_TRUE(records("budgets").empty());
  // Home still had its 20.5 at this point, so it is the one that shows the deletion reaching the
  // categories.
  for (auto& c : records("categories")) EXPECT_TRUE(c["budget"].is_null()) << c["name"];
  EXPECT_TRUE(state("monthly")["slides"][0]["subtitle"].is_null());
}

TEST_F(CliSettingsTest, AddingAndEditingAccounts) {
  // Lower case "eur" and the comma in "-12,5" are both normalised, as the checks for "EUR" and
  // -12.5 show.
  const std::string walletId =
      ok({"account", "add", "Wallet", "--icon", "👛", "--currency", "eur", "--balance", "-12,5"});
  json wallet = named("accounts", "Wallet");
  EXPECT_EQ(wallet["id"], walletId);
  EXPECT_EQ(wallet["icon"], "👛");
  EXPECT_EQ(wallet["currency"], "EUR");
  EXPECT_EQ(wallet["balance"], -12.5);
  EXPECT_EQ(wallet["isActive"], true);
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Bank Account", "Cash", "Wallet"}));

  ok({"account", "add", "Plain"});  // the defaults of a new account
  EXPECT_EQ(named("accounts", "Plain")["icon"], "🪧");
  EXPECT_EQ(named("accounts", "Plain")["currency"], "USD");  // the main currency
  EXPECT_EQ(named("accounts", "Plain")["balance"], 0.0);

  // Changes all four fields at once; the id must stay the same, since other records refer to an
  // account by it.
  ok({"account", "edit", "Wallet", "--name", "Purse", "--icon", "🥑", "--currency", "GBP", "--balance", "3.25"});
  json purse = named("accounts", "Purse");
  EXPECT_EQ(purse["id"], walletId);
  EXPECT_EQ(purse["icon"], "🥑");
  EXPECT_EQ(purse["currency"], "GBP");
  EXPECT_EQ(purse["balance"], 3.25);

  // Inactive accounts go to the end of their group; the balance screen forgets a selected one.
  const std::string cashId = named("accounts", "Cash")["id"];
  // Cash is selected first so that the two edits below differ: making Purse inactive must leave
  // the selection alone, making Cash inactive must clear it.
  ok({"prefs", "set", "selectedAccountId", cashId});
  ok({"account", "edit", "Purse", "--inactive"});
  // Preferences are printed as JSON, hence the quotes around the id here and the bare null further
  // down.
  EXPECT_EQ(run({"prefs", "get", "selectedAccountId"}).out, "\"" + cashId + "\"\n");  // another account
  ok({"account", "edit", "Cash", "--inactive"});
  EXPECT_EQ(run({"prefs", "get", "selectedAccountId"}).out, "null\n");
  EXPECT_EQ(accountOrder(false), (std::vector<std::string>{"Purse", "Cash"}));
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Bank Account", "Plain"}));
  json accounts = state("accounts");
  ASSERT_EQ(accounts["inactiveRows"].size(), 2u);
  EXPECT_EQ(accounts["inactiveRows"][0]["label"], "Purse");

  // Back in the active group it goes to its end, past Plain, which kept its number 3 when the
  // accounts before it left.
  ok({"account", "edit", "Purse", "--active"});
  EXPECT_EQ(named("accounts", "Plain")["order"], 3);
  // The new number is one more than the highest in the group, not the size of the group. With Bank
  // Account and Plain (3) active, the size would give 2 and put Purse before Plain; 3 + 1 puts it
  // last.
  EXPECT_EQ(named("accounts", "Purse")["order"], 4);
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Bank Account", "Plain", "Purse"}));
  EXPECT_EQ(accountOrder(false), (std::vector<std::string>{"Cash"}));
}

TEST_F(CliSettingsTest, DeletingAnAccountUndoesItsTransfers) {
  ok({"add", "transfer", "50", "--account", "Bank Account", "--to", "Cash"});
  ok({"add", "transfer", "20", "--account", "Cash", "--to", "Bank Account"});
  const std::string expense = ok({"add", "expense", "10", "--account", "Bank Account", "--category", "Groceries"});
  ok({"add", "expense", "5", "--account", "Cash", "--category", "Groceries"});
  // Cash gets 50, sends 20 and spends 5: 50 - 20 - 5 = 25.
  ASSERT_EQ(named("accounts", "Cash")["balance"], 25.0);

  ok({"account", "delete", "Bank Account"});
  EXPECT_TRUE(named("accounts", "Bank Account").is_null());
  // Deleting takes back the 50 received and returns the 20 sent: 25 - 50 + 20 = -5, which is just
  // the expense booked on Cash.
  EXPECT_EQ(named("accounts", "Cash")["balance"], -5.0);  // as if neither transfer had happened
  json entries = records("entries");
  // Four transfer legs and two expenses were stored, and the two expenses are left.
  ASSERT_EQ(entries.size(), 2u);  // both legs of both transfers are gone
  for (auto& e : entries) {
    if (e["id"] == expense) {
      EXPECT_TRUE(e["account"].is_null());  // a regular one stays, without account
    }
  }
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Cash"}));
}

TEST_F(CliSettingsTest, MovingAccountsAndCategoriesWithinTheirGroup) {
  ok({"account", "add", "Wallet"});
  ok({"account", "add", "Safe"});
  ok({"account", "edit", "Safe", "--inactive"});
  ok({"account", "add", "Old"});
  ok({"account", "edit", "Old", "--inactive"});

  // The number is the zero-based place the record has afterwards within its own group, so with
  // three active accounts 0 is the front and 2 the end.
  ok({"account", "move", "Wallet", "0"});
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Wallet", "Bank Account", "Cash"}));
  ok({"account", "move", "Wallet", "2"});
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Bank Account", "Cash", "Wallet"}));
  ok({"account", "move", "Cash", "1"});  // where it is already
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Bank Account", "Cash", "Wallet"}));
  // Safe and Old are the inactive group, in that order. Place 0 is counted among those two, and
  // the active accounts must keep their order.
  ok({"account", "move", "Old", "0"});
  EXPECT_EQ(accountOrder(false), (std::vector<std::string>{"Old", "Safe"}));
  EXPECT_EQ(accountOrder(true), (std::vector<std::string>{"Bank Account", "Cash", "Wallet"}));

  const auto expenses = categoryOrder("expense");
  ok({"category", "move", "Revenue", "0"});
  EXPECT_EQ(categoryOrder("income"), (std::vector<std::string>{"Revenue", "Salary"}));
  EXPECT_EQ(categoryOrder("expense"), expenses);
  ok({"category", "move", "Home", "3"});
  auto moved = expenses;
  // Rotating the first four names left by one is what moving the first to place 3 does: H, x, y, z
  // becomes x, y, z, H. This relies on Home being the first expense category of the seeded data.
  std::rotate(moved.begin(), moved.begin() + 1, moved.begin() + 4);
  EXPECT_EQ(categoryOrder("expense"), moved);
}

TEST_F(CliSettingsTest, AddingEditingAndDeletingCategories) {
  const std::string booksId = ok({"category", "add", "Books", "--type", "expense", "--icon", "📚", "--color", "blue"});
  json books = named("categories", "Books");
  EXPECT_EQ(books["id"], booksId);
  EXPECT_EQ(books["type"], "expense");
  EXPECT_EQ(books["icon"], "📚");
  EXPECT_EQ(books["color"], "blue");
  EXPECT_EQ(books["order"], 20);  // after the 20 default expense categories
  EXPECT_TRUE(books["budget"].is_null());

  // Leaves out icon and colour to check the defaults of a new category.
  ok({"category", "add", "Interest", "--type", "income"});
  EXPECT_EQ(named("categories", "Interest")["icon"], "🪧");
  EXPECT_EQ(named("categories", "Interest")["color"], "grey");
  EXPECT_EQ(categoryOrder("income"), (std::vector<std::string>{"Salary", "Revenue", "Interest"}));

  ok({"category", "edit", "Books", "--name", "Reading", "--icon", "📖", "--color", "green"});
  json reading = named("categories", "Reading");
  EXPECT_EQ(reading["id"], booksId);
  EXPECT_EQ(reading["icon"], "📖");
  EXPECT_EQ(reading["color"], "green");
  EXPECT_EQ(reading["type"], "expense");

  // The same name in both types: --type tells them apart.
  ok({"category", "add", "Reading", "--type", "income"});
  ok({"category", "edit", "Reading", "--type", "income", "--color", "yellow"});
  EXPECT_EQ(named("categories", "Reading")["color"], "green");  // the expense one is first
  // No --type is needed here: an expense looks for its category among the expense ones only, so
  // the shared name is no obstacle.
  const std::string entry = ok({"add", "expense", "9", "--category", "Reading"});
  ok({"category", "delete", "Reading", "--type", "expense"});
  // With the expense one deleted, named() now reaches the income one, which must still have the
  // yellow it was given above.
  json left = named("categories", "Reading");
  EXPECT_EQ(left["type"], "income");
  EXPECT_EQ(left["color"], "yellow");

  json entries = records("entries");  // the transaction stays, without category
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["id"], entry);
  EXPECT_TRUE(entries[0]["category"].is_null());
}

// A command that fails says why in one line, exits non-zero and leaves everything as it was.
TEST_F(CliSettingsTest, ErrorsSaveNothing) {
  // The monthly budget has to exist, or the category budget cases below would be refused for lack
  // of it instead of for the reason they name.
  ok({"budget", "set", "100"});
  ok({"category", "add", "Gifts", "--type", "income"});  // "Gifts" is also an expense category
  // Some messages depend on the data: two active accounts give "0 to 1", and Salary, Revenue and
  // the added Gifts give "0 to 2". The edit that pairs --inactive with currency XYZ checks that a
  // valid option isn't saved when another one in the same command is refused.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"budget", "set", "abc"}, "not an amount"},
      {{"budget", "set", "-5"}, "not an amount"},
      {{"budget", "set", "1.000,5"}, "not an amount"},
      {{"budget", "category", "Salary", "10"}, "no expense category named \"Salary\""},
      {{"budget", "category", "Nothing", "10"}, "no expense category"},
      {{"budget", "category", "Groceries", "1e3"}, "not an amount"},
      {{"account", "add", "Cash"}, "exists already"},
      {{"account", "add", ""}, "empty"},
      {{"account", "add", "Wallet", "--icon", "a"}, "one emoji"},
      {{"account", "add", "Wallet", "--icon", "👛👛"}, "one emoji"},
      {{"account", "add", "Wallet", "--currency", "QQQ"}, "QQQ"},
      {{"account", "add", "Wallet", "--balance", "1.2.3"}, "not an amount"},
      {{"account", "edit", "Nobody", "--inactive"}, "no account named \"Nobody\""},
      {{"account", "edit", "Cash", "--name", "Bank Account"}, "exists already"},
      {{"account", "edit", "Cash", "--inactive", "--currency", "XYZ"}, "XYZ"},
      {{"account", "delete", "Nobody"}, "no account"},
      {{"account", "move", "Cash", "2"}, "0 to 1"},
      {{"category", "add", "Pets", "--type", "expense"}, "exists already"},
      {{"category", "add", "Books", "--type", "expense", "--color", "pink"}, "a colour is one of"},
      {{"category", "add", "Books", "--type", "expense", "--icon", "B"}, "one emoji"},
      {{"category", "add", "Books", "--type", "savings"}, "savings"},
      {{"category", "add", "Books"}, "--type"},
      {{"category", "edit", "Gifts", "--color", "red"}, "give --type"},
      {{"category", "edit", "Salary", "--name", "Revenue"}, "exists already"},
      {{"category", "delete", "Nothing"}, "no category named"},
      {{"category", "move", "Salary", "3", "--type", "income"}, "0 to 2"},
      {{"category", "move", "Salary", "1", "--type", "expense"}, "no expense category"},
  };
  // Taken after the setup commands and compared once after the whole table, so a row that is meant
  // to succeed doesn't belong in it.
  const std::string before = everything();
  for (const auto& c : cases) test::expectRefusal(run(c.args), c.args, {c.says});
  EXPECT_EQ(everything(), before);

  ok({"budget", "delete"});
  // The second deletion finds nothing to delete, and that is an error rather than a silent
  // success.
  auto r = run({"budget", "delete"});
  EXPECT_NE(r.err.find("no budget"), std::string::npos) << r.err;
  r = run({"budget", "category", "Groceries", "10"});  // category budgets need the monthly one
  EXPECT_NE(r.err.find("budget set"), std::string::npos) << r.err;
  EXPECT_TRUE(named("categories", "Groceries")["budget"].is_null());
}

TEST_F(CliSettingsTest, AmountsAndTextFollowTheInputRules) {
  // In UTF-8 the byte E9 opens a three-byte character, and here the text ends right after it.
  const std::string notUtf8 = "caf\xE9";
  // The values sit just past a limit where there is one: three decimals, 13 digits, 201
  // characters. "1,005" is refused for its decimals because the comma is read as a decimal
  // separator, not as a thousands mark. The icon case is a four-byte character cut off after three
  // bytes.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"budget", "set", "1.234"}, "at most 2 digits"},
      {{"budget", "set", "12300000000000000000000"}, "at most 12 characters"},
      {{"budget", "category", "Groceries", "1,005"}, "at most 2 digits"},
      {{"account", "add", "Wallet", "--balance", "-1.234"}, "at most 2 digits"},
      {{"account", "add", "Wallet", "--balance", "-1234567890123"}, "at most 12 characters"},
      {{"account", "add", std::string(201, 'w')}, "at most 200 characters"},
      {{"account", "add", notUtf8}, "not valid UTF-8"},
      {{"account", "add", "Wallet", "--icon", "\xF0\x9F\x91"}, "not valid UTF-8"},
      {{"account", "add", "Wallet", "--currency", notUtf8}, "not valid UTF-8"},
      {{"account", "edit", "Cash", "--name", notUtf8}, "not valid UTF-8"},
      {{"category", "add", notUtf8, "--type", "expense"}, "not valid UTF-8"},
      {{"category", "edit", "Groceries", "--color", notUtf8}, "not valid UTF-8"},
      {{"prefs", "set", "lastUsedAccount", notUtf8}, "not valid UTF-8"},
  };
  // everything() doesn't cover lastUsedAccount, which one of the cases tries to set, so it is
  // added by hand on both sides of the comparison.
  const std::string before = everything() + run({"prefs", "get", "lastUsedAccount"}).out;
  for (const auto& c : cases) {
    std::string command;
    // Cuts each word to 30 bytes so that the name of 201 letters doesn't flood the failure
    // message.
    for (const auto& a : c.args) command += a.substr(0, 30) + " ";
    auto r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << command;
    EXPECT_EQ(lines(r.err), 1u) << command << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << command << r.err;
    // The message has to be valid UTF-8 even when the argument wasn't, so it can't echo the bad
    // bytes as they came.
    EXPECT_TRUE(isValidUtf8(r.err)) << command;
  }
  EXPECT_EQ(everything() + run({"prefs", "get", "lastUsedAccount"}).out, before);

  // What the keypad can type goes in, with the locale's own decimal separator too.
  ok({"budget", "set", "123456789012"});
  EXPECT_EQ(records("budgets")[0]["amount"], 123456789012.0);
  auto r = run({"--locale", "ar_EG", "account", "add", "Wallet", "--balance", "-12\u066B5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(named("accounts", "Wallet")["balance"], -12.5);
}

}  // namespace
}  // namespace brellow
