// Two records of one name, as two devices that each made a "Cash" leave them after a sync: every
// command that takes an account or category name refuses the shared name with one line that lists
// the ids, takes an id instead, and the merge commands make the two one.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "records/container.h"
#include "records/queries.h"
#include "support/balance_check.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

// A seeded data folder with a second "Cash" account (opening balance 50), a second "Groceries"
// and a second "Salary", and one expense booked on "Bank Account" in "Home".
class SharedNamesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // The plain names hold the ids of the seeded records, those ending in 2 the ids of the doubles
  // made in SetUp; expense is the id of the one entry.
  std::string cash, cash2, groceries, groceries2, salary, salary2, expense;

  void SetUp() override {
    ASSERT_EQ(run({"init"}).exitCode, 0);
    ASSERT_EQ(run({"migrate"}).exitCode, 0);  // the one-time id repair, before any id is read
    {
      // The doubles are written straight into the store, because the add commands refuse a name
      // that exists already. The inner block closes the store before the commands below open the
      // same folder.
      auto store = openStore(dir / "store.sqlite");
      Context& ctx = store->mainContext();
      auto account = Account::create();
      account->setName("Cash");
      account->setCurrency(fetchCurrency(ctx, "USD"));
      // An opening balance with no entry behind it. It also tells this Cash from the seeded one,
      // which starts at 0, when the ids are collected below.
      account->setBalance(50);
      account->setOrder(2);
      ctx.insert(account);
      for (const auto& [name, type] :
           {std::pair{"Groceries", CategoryType::expense}, {"Salary", CategoryType::income}}) {
        auto c = Category::create();
        c->setName(name);
        c->setType(type);
        // The 9 is the mark by which the ids are told apart below, so the seeded Groceries and
        // Salary must not have that number.
        c->setOrder(9);
        ctx.insert(c);
      }
      ctx.save();
    }
    // The conditional picks which member is assigned. This has to run before anything is booked on
    // either Cash, while the balances are still 50 and 0.
    for (const auto& a : records("accounts"))
      if (a["name"] == "Cash") (a["balance"] == 50 ? cash2 : cash) = a["id"];
    for (const auto& c : records("categories")) {
      if (c["name"] == "Groceries") (c["order"] == 9 ? groceries2 : groceries) = c["id"];
      if (c["name"] == "Salary") (c["order"] == 9 ? salary2 : salary) = c["id"];
    }
    expense = ok({"add", "expense", "1", "--account", "Bank Account", "--category", "Home"});
  }

  test::CliResult run(std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args)); }
  std::string ok(const std::vector<std::string>& args) {
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << args.at(0) << " " << args.at(1) << ": " << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  json records(const std::string& type) { return test::recordsOn(dir.path(), type); }
  // Looks up by id because a name would be ambiguous here; a JSON null means that the record is
  // gone.
  json record(const std::string& type, const std::string& id) {
    for (const auto& r : records(type))
      if (r["id"] == id) return r;
    return nullptr;
  }
  std::string everything() {
    std::string out;
    for (const char* type : {"accounts", "categories", "entries", "budgets"}) out += records(type).dump();
    return out;
  }
};

TEST_F(SharedNamesTest, ASharedNameIsRefusedWithTheIdsToChooseFrom) {
  // Without a monthly budget the "budget category" case could be refused for that reason and not
  // for the shared name.
  ok({"budget", "set", "100"});
  // Both positions of a merge are covered, as either name may be the shared one. The last case
  // gives --type and is still refused, since both Salaries are income categories.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> ids;
  } cases[] = {
      {{"add", "expense", "5", "--account", "Cash"}, {cash, cash2}},
      {{"add", "transfer", "5", "--account", "Bank Account", "--to", "Cash"}, {cash, cash2}},
      {{"add", "expense", "5", "--account", "Bank Account", "--category", "Groceries"}, {groceries, groceries2}},
      {{"add", "income", "5", "--account", "Bank Account", "--category", "Salary"}, {salary, salary2}},
      {{"edit", expense, "--account", "Cash"}, {cash, cash2}},
      {{"edit", expense, "--category", "Groceries"}, {groceries, groceries2}},
      {{"budget", "category", "Groceries", "10"}, {groceries, groceries2}},
      {{"account", "edit", "Cash", "--icon", "💰"}, {cash, cash2}},
      {{"account", "delete", "Cash"}, {cash, cash2}},
      {{"account", "move", "Cash", "0"}, {cash, cash2}},
      {{"account", "merge", "Cash", "Bank Account"}, {cash, cash2}},
      {{"account", "merge", "Bank Account", "Cash"}, {cash, cash2}},
      {{"category", "edit", "Groceries", "--color", "blue"}, {groceries, groceries2}},
      {{"category", "delete", "Groceries"}, {groceries, groceries2}},
      {{"category", "move", "Groceries", "0"}, {groceries, groceries2}},
      {{"category", "merge", "Groceries", "Home"}, {groceries, groceries2}},
      {{"category", "delete", "Salary", "--type", "income"}, {salary, salary2}},
  };
  const std::string before = everything();
  for (const auto& c : cases) {
    // The refusal has to contain both ids as well as the words "more than one", so the user can
    // copy an id from it into the next try.
    std::vector<std::string> says = c.ids;
    says.push_back("more than one");
    test::expectRefusal(run(c.args), c.args, says);
  }
  EXPECT_EQ(everything(), before);
}

TEST_F(SharedNamesTest, AnIdPicksTheRecordWhereANameIsShared) {
  const std::string added = ok({"add", "expense", "5", "--account", cash2, "--category", groceries2});
  EXPECT_EQ(record("entries", added)["account"], cash2);
  EXPECT_EQ(record("entries", added)["category"], groceries2);
  ok({"add", "transfer", "4", "--account", "Bank Account", "--to", cash2});
  // Moves the expense off Bank Account, so the balances of both accounts have to follow.
  ok({"edit", expense, "--account", cash2, "--category", groceries2});
  EXPECT_EQ(record("entries", expense)["account"], cash2);
  ok({"budget", "set", "100"});
  ok({"budget", "category", groceries2, "10"});
  EXPECT_EQ(record("categories", groceries2)["budget"], 10);
  EXPECT_TRUE(record("categories", groceries)["budget"].is_null());
  ok({"account", "edit", cash2, "--icon", "💰"});
  EXPECT_EQ(record("accounts", cash2)["icon"], "💰");
  EXPECT_NE(record("accounts", cash)["icon"], "💰");
  ok({"category", "edit", groceries2, "--color", "blue"});
  EXPECT_EQ(record("categories", groceries2)["color"], "blue");
  ok({"account", "move", cash2, "0"});
  EXPECT_EQ(record("accounts", cash2)["order"], 0);
  // The 50 is passed because no entry accounts for it. The second Cash should hold 50 - 5 + 4 - 1
  // = 48: the new expense, the transfer received and the expense moved to it.
  test::expectBalancesFollowEntries(dir.path(), {{cash2, 50}});
  // A well-formed id that no record has is reported as an unknown id, not as an unknown name.
  auto r = run({"account", "edit", "00000000-0000-4000-8000-000000000000", "--icon", "💰"});
  EXPECT_NE(r.err.find("no account with the id"), std::string::npos) << r.err;
}

TEST_F(SharedNamesTest, MergingMakesTwoOfOneNameOne) {
  const std::string food = ok({"add", "expense", "5", "--account", cash2, "--category", groceries2});
  ok({"add", "income", "20", "--account", cash2, "--category", salary2, "--repeat", "monthly"});
  ok({"add", "transfer", "30", "--account", "Bank Account", "--to", cash2});
  // A transfer between the two accounts that are about to become one; the merge has to remove it,
  // as it would otherwise lead from an account to itself.
  ok({"add", "transfer", "3", "--account", cash2, "--to", cash});
  ok({"add", "expense", "2", "--account", cash, "--category", groceries});

  auto r = run({"category", "merge", groceries2, groceries});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Only the 5 expense was in the second Groceries; the 2 expense is in the kept one already and
  // isn't counted.
  EXPECT_EQ(json::parse(r.out), json({{"moved", 1}}));
  EXPECT_TRUE(record("categories", groceries2).is_null());
  EXPECT_EQ(record("entries", food)["category"], groceries);
  // The target is looked up among categories of the source's type, so the expense category Home
  // isn't found for an income one.
  r = run({"category", "merge", salary2, "Home"});
  EXPECT_NE(r.err.find("no income category named \"Home\""), std::string::npos) << r.err;

  r = run({"account", "merge", cash2, cash});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Moved are the expense of 5, the income of 20 and the receiving leg of the 30 transfer. The
  // transfer of 3 between the two is removed, and the opening balance of 50 is reported as left
  // behind rather than added to the kept account.
  EXPECT_EQ(json::parse(r.out), json({{"moved", 3}, {"transfersRemoved", 1}, {"balanceLeft", 50.0}}));
  EXPECT_TRUE(record("accounts", cash2).is_null());
  EXPECT_EQ(record("entries", food)["account"], cash);
  // The kept Cash opened at 0: it now holds what both Cash accounts' transactions imply.
  test::expectBalancesFollowEntries(dir.path(), {});
  // The sum is 43. The transfer of 3 is missing from it because its effect on the kept account was
  // undone along with it.
  EXPECT_EQ(record("accounts", cash)["balance"], -5 + 20 + 30 - 2);
  // A name of its own again.
  ok({"add", "expense", "1", "--account", "Cash", "--category", "Groceries"});
  // Deleting an entry that came over in the merge has to give its 5 back to the kept account,
  // which takes the balance from 42 to 47.
  ok({"delete", food});
  test::expectBalancesFollowEntries(dir.path(), {});
}

}  // namespace
}  // namespace brellow
