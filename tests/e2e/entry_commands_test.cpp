/*
 * Runs the command line program on a freshly seeded data folder for each test, then reads entries,
 * accounts and preferences back through further commands. Checks therefore cover what was saved,
 * not only what a command printed. The fixture's setup, and one test that plants damaged text,
 * open the store directly and save before the next command runs. Euros at 0.9 per dollar on one
 * account make every conversion visible in the balances. Refused commands are held to a fixed
 * pattern: nonzero exit, one line on standard error, nothing on standard output and an unchanged
 * store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/utf8.h"
#include "records/container.h"
#include "records/queries.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

// A seeded data folder whose "Cash" account holds euros at 0.9 per dollar; "Bank Account"
// holds dollars.
class CliEntryTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // The seed must exist before the store is opened, since the currency and both accounts edited
  // here come from init. A fatal failure in SetUp keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(run({"init"}).exitCode, 0);
    auto store = openStore(dir / "store.sqlite");
    Context& ctx = store->mainContext();
    Currency* eur = ctx.fetch<Currency>({CurrencyWhere::codeIs("EUR"), {}, {}}).at(0);
    // The rate counts euros per dollar, so a dollar amount is multiplied by 0.9 on its way into
    // Cash and a euro amount divided by 0.9 on its way into Bank Account.
    eur->setRate(0.9);
    eur->setIsSelected(true);
    ctx.fetch<Account>({AccountWhere::nameIs("Cash"), {}, {}}).at(0)->setCurrency(eur);
    // Without the save, the commands that follow would still find Cash in its seeded currency.
    ctx.save();
  }

  test::CliResult run(std::vector<std::string> args) { return test::runOn(dir.path(), std::move(args)); }
  json records(const std::string& type) { return test::recordsOn(dir.path(), type); }
  // Returns the first line of the output, which is the new entry's id. The checks are EXPECT
  // because ASSERT can only be used in functions returning void, so after a failed add the test
  // goes on with whatever text came back.
  std::string add(std::vector<std::string> args) {
    args.insert(args.begin(), "add");
    auto r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    return r.out.substr(0, r.out.find('\n'));
  }
  // An unknown name is reported as a failure as well as giving 0, so a test that expects a zero
  // balance cannot pass just because the account is gone.
  double balance(const std::string& name) {
    for (const auto& a : records("accounts"))
      if (a["name"] == name) return a["balance"];
    ADD_FAILURE() << "no account " << name;
    return 0;
  }
  // An unknown id gives null JSON without a failure. Indexing that null gives null again, so a
  // comparison with a real value fails, while a comparison with null holds for a missing entry
  // too.
  json entry(const std::string& id) {
    for (const auto& e : records("entries"))
      if (e["id"] == id) return e;
    return nullptr;
  }
  std::string idOf(const std::string& type, const std::string& name) {
    for (const auto& r : records(type))
      if (r["name"] == name) return r["id"];
    ADD_FAILURE() << "no " << type << " " << name;
    return {};
  }
};

TEST_F(CliEntryTest, AddExpenseIncomeAndTransfer) {
  // The comma is read as a decimal separator, and with no account or currency named the entry
  // lands on Bank Account in dollars.
  const std::string groceries = add({"expense", "12,5", "--category", "Groceries", "--note", "market"});
  auto e = entry(groceries);
  EXPECT_EQ(e["amount"], 12.5);
  EXPECT_EQ(e["category"], idOf("categories", "Groceries"));
  EXPECT_EQ(e["account"], idOf("accounts", "Bank Account"));
  EXPECT_EQ(e["currency"], "USD");
  EXPECT_EQ(e["note"], "market");
  EXPECT_DOUBLE_EQ(balance("Bank Account"), -12.5);

  const std::string salary =
      add({"income", "100", "--category", "Salary", "--account", "Cash", "--date", "2026-03-01T09:30"});
  EXPECT_DOUBLE_EQ(balance("Cash"), 90);  // 100 dollars in euros
  EXPECT_EQ(entry(salary)["date"].get<std::string>().substr(0, 19), "2026-03-01T09:30:00");

  const std::string transfer = add({"transfer", "50", "--account", "Bank Account", "--to", "Cash"});
  auto source = entry(transfer);
  // Must be fatal: the next line converts the field to a string, which throws when it is null.
  ASSERT_TRUE(source["inverseEntry"].is_string());
  auto destination = entry(source["inverseEntry"]);
  // The two legs point at each other through different fields: the source holds "inverseEntry",
  // the destination holds "entry".
  EXPECT_EQ(destination["entry"], transfer);
  EXPECT_EQ(destination["currency"], "EUR");
  // 50 dollars times 0.9 is 45 euros. Bank Account goes from -12.5 to -62.5, and Cash from 90 to
  // 135.
  EXPECT_DOUBLE_EQ(destination["amount"].get<double>(), 45);
  EXPECT_DOUBLE_EQ(balance("Bank Account"), -62.5);
  EXPECT_DOUBLE_EQ(balance("Cash"), 135);

  // What the options left out comes from the remembered choices.
  const std::string next = add({"expense", "1"});
  // Groceries comes back although the income with Salary was added later, so an expense does not
  // simply take the latest category used.
  EXPECT_EQ(entry(next)["category"], idOf("categories", "Groceries"));
  EXPECT_EQ(entry(next)["account"], idOf("accounts", "Bank Account"));
  auto prefs = run({"prefs", "get", "lastUsedTransferAccount"});
  EXPECT_EQ(prefs.out, "\"Cash\"\n");
}

TEST_F(CliEntryTest, WhatMatchesNothingIsAnErrorAndSavesNothing) {
  // Set to something other than the type most of the bad commands name, so the check at the end
  // can tell that a refused command leaves this preference alone.
  ASSERT_EQ(run({"prefs", "set", "selectedEntryType", "income"}).exitCode, 0);
  // A well-formed id that no entry has; "not-an-id" in the table covers the malformed case.
  const std::string missing = Uuid::random().toString();
  const std::vector<std::vector<std::string>> bad = {
      {"add", "expense", "5", "--category", "Nope"},
      {"add", "income", "5", "--category", "Groceries"},  // an expense category
      {"add", "expense", "5", "--account", "Nope"},
      {"add", "expense", "5", "--currency", "XYZ"},
      {"add", "transfer", "5", "--to", "Nope"},
      {"add", "transfer", "5", "--to", "Bank Account", "--account", "Bank Account"},
      {"add", "transfer", "5", "--category", "Groceries"},
      {"add", "expense", "--to", "Cash", "5"},
      {"add", "expense", "abc"},
      {"add", "expense", "1.2.3"},
      {"add", "expense", "5", "--date", "2026-13-01"},
      {"add", "expense", "5", "--repeat", "daily"},
      {"add", "loan", "5"},
      {"edit", missing, "--amount", "3"},
      {"edit", "not-an-id"},
      {"delete", missing},
  };
  for (const auto& args : bad) {
    auto r = run(args);
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_NE(r.exitCode, 0) << line;
    // Counting newlines holds the error to exactly one line, so neither silence nor a usage text
    // of several lines passes.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << line;
  }
  EXPECT_EQ(records("entries"), json::array());
  EXPECT_EQ(balance("Bank Account"), 0);
  EXPECT_EQ(balance("Cash"), 0);
  EXPECT_EQ(run({"prefs", "get", "selectedEntryType"}).out, "\"income\"\n");
}

// Takes one entry through expense, income, transfer and back to expense under the same id. Each
// step starts from the balances the previous one left, so the order of the edits matters.
TEST_F(CliEntryTest, EditChangesAmountKindAndBalances) {
  const std::string id = add({"expense", "10", "--repeat", "monthly"});
  EXPECT_DOUBLE_EQ(balance("Bank Account"), -10);

  ASSERT_EQ(run({"edit", id, "--amount", "4.5"}).exitCode, 0);
  EXPECT_EQ(entry(id)["amount"], 4.5);
  // An edit of the amount alone must leave the repeat interval as it was.
  EXPECT_EQ(entry(id)["recurring"], "monthly");
  EXPECT_DOUBLE_EQ(balance("Bank Account"), -4.5);

  // The new type needs a category and none is given, so the edit is refused; the unchanged balance
  // shows that nothing was half applied.
  auto noCategory = run({"edit", id, "--type", "income"});
  EXPECT_NE(noCategory.exitCode, 0);
  EXPECT_DOUBLE_EQ(balance("Bank Account"), -4.5);

  ASSERT_EQ(run({"edit", id, "--type", "income", "--category", "Salary", "--account", "Cash"}).exitCode, 0);
  EXPECT_EQ(entry(id)["category"], idOf("categories", "Salary"));
  EXPECT_DOUBLE_EQ(balance("Bank Account"), 0);
  // The 4.5 dollars leave Bank Account and arrive in Cash as 4.5 * 0.9 = 4.05 euros.
  EXPECT_NEAR(balance("Cash"), 4.05, 1e-9);

  // Into a transfer and back: the second leg comes and goes with its balance.
  ASSERT_EQ(run({"edit", id, "--type", "transfer", "--to", "Bank Account"}).exitCode, 0);
  auto source = entry(id);
  // Transfers do not repeat, so the monthly interval is dropped with the change of type.
  EXPECT_EQ(source["recurring"], nullptr);
  ASSERT_TRUE(source["inverseEntry"].is_string());
  // Cash is now the source: the earlier +4.05 is undone and 4.05 taken out, while Bank Account
  // receives 4.5 dollars.
  EXPECT_NEAR(balance("Cash"), -4.05, 1e-9);
  EXPECT_DOUBLE_EQ(balance("Bank Account"), 4.5);

  // Editing either leg updates both: 9 dollars arrive in Bank Account, and 9 * 0.9 = 8.1 euros
  // leave Cash.
  ASSERT_EQ(run({"edit", source["inverseEntry"], "--amount", "9"}).exitCode, 0);  // the destination leg
  EXPECT_DOUBLE_EQ(balance("Bank Account"), 9);
  EXPECT_NEAR(balance("Cash"), -8.1, 1e-9);

  ASSERT_EQ(run({"edit", id, "--type", "expense", "--category", "Coffee", "--no-account"}).exitCode, 0);
  // Only the original entry remains. Without an account it counts towards no balance, so both
  // return to zero.
  EXPECT_EQ(records("entries").size(), 1u);
  EXPECT_EQ(entry(id)["account"], nullptr);
  EXPECT_NEAR(balance("Cash"), 0, 1e-9);
  EXPECT_NEAR(balance("Bank Account"), 0, 1e-9);
}

TEST_F(CliEntryTest, DeleteRestoresBalances) {
  // The currency code is accepted in lower case and stored in upper case. The account stays Bank
  // Account, so 7 euros are charged to a dollar account.
  const std::string expense = add({"expense", "7", "--currency", "eur"});
  EXPECT_EQ(entry(expense)["currency"], "EUR");
  const std::string transfer = add({"transfer", "20", "--account", "Cash", "--to", "Bank Account"});
  EXPECT_NEAR(balance("Bank Account"), -7 / 0.9 + 20 / 0.9, 1e-9);  // both in euros, into dollars

  // Deleting the second leg takes the first with it: one entry is left, Cash is back at 0 and Bank
  // Account keeps only the expense, -7 / 0.9 or about -7.78.
  ASSERT_EQ(run({"delete", std::string(entry(transfer)["inverseEntry"])}).exitCode, 0);
  EXPECT_EQ(records("entries").size(), 1u);
  EXPECT_DOUBLE_EQ(balance("Cash"), 0);
  EXPECT_NEAR(balance("Bank Account"), -7 / 0.9, 1e-9);

  ASSERT_EQ(run({"delete", expense}).exitCode, 0);
  EXPECT_EQ(records("entries"), json::array());
  EXPECT_NEAR(balance("Bank Account"), 0, 1e-9);
}

TEST_F(CliEntryTest, InputTheRulesRefuseSavesNothing) {
  // A lone 0xE9 byte opens a three-byte UTF-8 sequence that never continues, so the text is
  // invalid.
  const std::string notUtf8 = "caf\xE9";
  // Several rows sit just past a limit: 13 digits where 12 characters are allowed, 1001 where 1000
  // are, and the last minute of 1899.
  const struct {
    std::vector<std::string> args;
    // A fragment the error must contain, so that a command refused for some other reason does not
    // pass.
    const char* says;
  } cases[] = {
      {{"add", "expense", "0"}, "above 0"},
      {{"add", "expense", "0,00"}, "above 0"},
      {{"add", "expense", ""}, "not an amount"},
      {{"add", "expense", "12300000000000000000000"}, "at most 12 characters"},
      {{"add", "expense", "1234567890123"}, "at most 12 characters"},
      {{"add", "expense", "1.234"}, "at most 2 digits"},
      {{"add", "expense", "5", "--date", "0000-01-01"}, "1900 to 2200"},
      {{"add", "expense", "5", "--date", "1899-12-31T23:59"}, "1900 to 2200"},
      {{"add", "expense", "5", "--date", "2201-01-01"}, "1900 to 2200"},
      {{"add", "expense", "3", "--note", notUtf8}, "not valid UTF-8"},
      {{"add", "expense", "3", "--note", std::string(1001, 'n')}, "at most 1000 characters"},
      {{"add", "expense", "3", "--currency", notUtf8}, "not valid UTF-8"},
      {{"add", "transfer", "5", "--account", "Bank Account", "--to", "Cash", "--repeat", "monthly"}, "not repeat"},
      {{"add", "transfer", "5", "--to", "Cash", "--no-account"}, "source account"},
  };
  for (const auto& c : cases) {
    std::string line;
    // Cut to 30 bytes so the 1001-character note does not flood a failure message.
    for (const auto& a : c.args) line += a.substr(0, 30) + " ";
    auto r = run(c.args);
    EXPECT_NE(r.exitCode, 0) << line;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "\n" << r.err;
    // Holds for the rows with a broken byte in their arguments too: the error may not echo that
    // byte as it is.
    EXPECT_TRUE(isValidUtf8(r.err)) << line;
    EXPECT_TRUE(r.out.empty()) << line;
  }
  EXPECT_EQ(records("entries"), json::array());
  EXPECT_EQ(balance("Bank Account"), 0);
  EXPECT_EQ(balance("Cash"), 0);
}

TEST_F(CliEntryTest, AmountsAsTheKeypadTypesThem) {
  // Twelve characters counting the point, the longest amount accepted. The next line does the same
  // for the earliest date.
  EXPECT_EQ(entry(add({"expense", "123456789.12"}))["amount"], 123456789.12);
  EXPECT_EQ(entry(add({"expense", "1900", "--date", "1900-01-01"}))["amount"], 1900);
  // The keypad of an Arabic (Egypt) locale types its own decimal separator.
  auto r = run({"--locale", "ar_EG", "add", "expense", "12\u066B5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Taken apart by hand because the add helper puts "add" first, while here the locale option has
  // to come before it.
  EXPECT_EQ(entry(r.out.substr(0, r.out.find('\n')))["amount"], 12.5);
}

TEST_F(CliEntryTest, ATransferNeedsTwoDifferentAccounts) {
  // Made a transfer to its own account, the picker's swap would leave the source empty.
  const std::string expense = add({"expense", "10", "--account", "Cash", "--category", "Groceries"});
  const json before = entry(expense);
  auto r = run({"edit", expense, "--type", "transfer", "--to", "Cash"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("source account"), std::string::npos) << r.err;
  // Compares the whole record, so a refused edit that changed just one field would show.
  EXPECT_EQ(entry(expense), before);
  EXPECT_EQ(records("entries").size(), 1u);
  // The 10 dollar expense weighs 10 * 0.9 = 9 euros on Cash.
  EXPECT_DOUBLE_EQ(balance("Cash"), -9);

  const std::string transfer = add({"transfer", "5", "--account", "Bank Account", "--to", "Cash"});
  r = run({"edit", transfer, "--repeat", "monthly"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("does not repeat"), std::string::npos) << r.err;
  EXPECT_EQ(entry(transfer)["recurring"], nullptr);

  // With one active account there is nowhere to send the money from.
  ASSERT_EQ(run({"account", "edit", "Bank Account", "--inactive"}).exitCode, 0);
  r = run({"add", "transfer", "3", "--to", "Cash"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // One expense plus the two legs of the transfer; the refused one added none.
  EXPECT_EQ(records("entries").size(), 3u);
}

TEST_F(CliEntryTest, StoredTextThatIsNotUtf8StillPrintsAndCanBeRepaired) {
  const std::string id = add({"expense", "4", "--note", "caf\xC3\xA9"});
  {
    // The bad bytes are written through the store itself. The inner scope closes it before the
    // commands use the same file.
    auto store = openStore(dir / "store.sqlite");
    Context& ctx = store->mainContext();
    ctx.fetch<Entry>().at(0)->setNote("caf\xE9");
    // 0xA7 is a continuation byte with no lead byte before it, another way for text to be invalid
    // UTF-8.
    ctx.fetch<Account>({AccountWhere::nameIs("Cash"), {}, {}}).at(0)->setName("Ca\xA7h");
    ctx.save();
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"records", "entries"},
                                                                                    {"records", "accounts"},
                                                                                    {"state", "balance"},
                                                                                    {"state", "accounts"},
                                                                                    {"search", "caf"}}) {
    auto r = run(args);
    ASSERT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << ": " << r.err;
    // The parser rejects strings that are not valid UTF-8, so this checks the encoding along with
    // the JSON syntax.
    EXPECT_TRUE(json::accept(r.out)) << args[0] << " " << args[1];
  }
  EXPECT_EQ(entry(id)["note"], "caf\uFFFD");
  // Remembering that account's name must not block the preferences from being written.
  ASSERT_EQ(run({"add", "expense", "1", "--account", "Ca\xA7h"}).exitCode, 0);
  // The preference keeps the printable form with U+FFFD, not the stored bytes.
  EXPECT_EQ(run({"prefs", "get", "lastUsedAccount"}).out, "\"Ca\uFFFDh\"\n");

  // The record is found by its stored name, bytes and all, and gets a proper one.
  ASSERT_EQ(run({"edit", id, "--note", "caf\xC3\xA9"}).exitCode, 0);
  EXPECT_EQ(entry(id)["note"], "caf\xC3\xA9");
  auto r = run({"account", "edit", "Ca\xA7h", "--name", "Cash"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(idOf("accounts", "Cash"), "");
}

}  // namespace
}  // namespace brellow
