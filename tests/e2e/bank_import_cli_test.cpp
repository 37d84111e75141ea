/*
 * Imports bank files through the command line and checks the outcome twice: in the JSON counts or
 * error text the command prints, and in the records read back from the same data folder. The
 * fixture prepares accounts in two currencies for each test, and input files come either from the
 * shared bank fixtures or from text written on the spot. Repeated imports, saved column maps,
 * refusals and formula-like cells are covered. Within a test the commands build on each other's
 * stored state, so their order matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "exchange/bank_fixtures.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using nlohmann::json;

// Each test gets a new fixture object, hence an empty data folder of its own. Cash and Bank
// Account are used without being added here, so they have to come from init.
class BankImportCli : public ::testing::Test {
 protected:
  // EUR has to be selected before Giro can use it. A failed ASSERT here also keeps the test body
  // from running on a half-prepared folder.
  void SetUp() override {
    ASSERT_EQ(run({"init"}).exitCode, 0);
    ASSERT_EQ(run({"currency", "add", "EUR"}).exitCode, 0);
    ASSERT_EQ(run({"account", "add", "Giro", "--currency", "EUR"}).exitCode, 0);
    ASSERT_EQ(run({"account", "add", "Travel Card", "--currency", "USD"}).exitCode, 0);
  }
  test::CliResult run(std::vector<std::string> args) { return test::runOn(data.path(), std::move(args)); }
  json records(const std::string& type) { return test::recordsOn(data.path(), type); }
  // An unknown account is reported with ADD_FAILURE because the fatal macros return void and
  // cannot be used in a function that returns a value. The 0 only lets the test go on to its end;
  // the test has already failed.
  double balance(const std::string& account) {
    for (const auto& a : records("accounts"))
      if (a["name"] == account) return a["balance"].get<double>();
    ADD_FAILURE() << "no account " << account;
    return 0;
  }
  // Binary mode keeps line endings and single bytes such as \xe9 exactly as given. The temporary
  // stream closes at the end of its statement, so the file is complete before a command gets its
  // path.
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = files / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  test::TempDir data;
  test::TempDir files;
};

TEST_F(BankImportCli, EachBankShapeImportsItsTransactionsAndASecondImportAddsNothing) {
  // The rows share one store and run in this order, so balanceAfter accumulates for each account.
  // Giro holds 1441.18 after de-semicolon.csv, and the three amounts of card-2x.qfx (-12.8 - 45 +
  // 19.99 = -37.81) bring it to 1403.37. Moving a row or giving it another account means working
  // out the later sums again.
  const struct {
    std::string file, account, format;
    std::size_t added, unread, splits;
    double balanceAfter;  // of the account, which starts at 0; none with two currencies
  } cases[] = {
      {"de-semicolon.csv", "Giro", "csv", 5, 0, 0, -45.67 + 2345 - 3.20 - 850 - 4.95},
      {"us-debit-credit.csv", "Bank Account", "csv", 5, 0, 0, -23.40 + 1500 - 60 - 1050 + 0.37},
      {"statement-1x.ofx", "Cash", "ofx", 5, 0, 0, -4.5 - 4.5 + 2500 - 61.2 - 850},
      {"card-2x.qfx", "Giro", "ofx", 3, 0, 0, -45.67 + 2345 - 3.20 - 850 - 4.95 - 12.8 - 45 + 19.99},
      {"checking.qif", "Bank Account", "qif", 6, 0, 1,
       -23.40 + 1500 - 60 - 1050 + 0.37 - 45.67 + 2500 - 120 - 300 - 4.95 - 4.95},
      // GBP is not a selected currency: its row is told and left out.
      {"signed-currency.csv", "Travel Card", "csv", 4, 1, 0, 0},
  };
  // Running total over all files: 5, 10, 15, 18, 24 and finally 28 entries.
  std::size_t stored = 0;
  for (const auto& c : cases) {
    const std::string file = test::bankFilePath(c.file).string();
    auto first = run({"import", file, "--account", c.account});
    ASSERT_EQ(first.exitCode, 0) << c.file << first.err;
    const json counts = json::parse(first.out);
    EXPECT_EQ(counts["newTransactions"], c.added) << c.file;
    EXPECT_EQ(counts["duplicates"], 0) << c.file;
    EXPECT_EQ(counts["unreadRows"], c.unread) << c.file;
    EXPECT_EQ(counts["withSplits"], c.splits) << c.file;
    EXPECT_EQ(counts["format"], c.format) << c.file;
    stored += c.added;
    EXPECT_EQ(records("entries").size(), stored) << c.file;
    // 0 marks a case without a balance check, as for Travel Card, so a real expected balance of 0
    // could not be tested this way.
    if (c.balanceAfter != 0) {
      EXPECT_NEAR(balance(c.account), c.balanceAfter, 1e-9) << c.file;
    }

    // The same file again must report every transaction it added before as a duplicate and leave
    // the number of entries alone.
    auto again = run({"import", file, "--account", c.account});
    ASSERT_EQ(again.exitCode, 0) << c.file << again.err;
    EXPECT_EQ(json::parse(again.out)["newTransactions"], 0) << c.file;
    EXPECT_EQ(json::parse(again.out)["duplicates"], c.added) << c.file;
    EXPECT_EQ(records("entries").size(), stored) << c.file;
  }

  std::map<std::string, int> bankIds, currencies;
  std::string travelCard;
  for (const auto& a : records("accounts"))
    if (a["name"] == "Travel Card") travelCard = a["id"];
  for (const auto& e : records("entries")) {
    // Entries without a bank id hold null, which cannot be converted to the map's string key and
    // would throw.
    if (!e["bankId"].is_null()) ++bankIds[e["bankId"]];
    if (e["account"] == travelCard) ++currencies[e["currency"]];
  }
  // Both coffees of the statement, told apart by the bank's id.
  EXPECT_EQ(bankIds.size(), 8u);
  // The size is checked before this line because operator[] adds a missing id to the map.
  EXPECT_EQ(bankIds["2024020301"] + bankIds["2024020302"], 2);
  // An entry keeps its own currency even in an account of another: the four rows added to the USD
  // card are three in USD and one in EUR.
  EXPECT_EQ(currencies, (std::map<std::string, int>{{"USD", 3}, {"EUR", 1}}));
}

TEST_F(BankImportCli, AMapIsSavedUnderANameListedAndPickedAgainForTheSameHeader) {
  const std::string december = test::bankFilePath("us-debit-credit.csv").string();
  // With --dry-run the map is still saved but no transaction is, which the empty entries below
  // confirm. The December rows therefore still count as new when the file is read again at the
  // end.
  auto saved =
      run({"import", december, "--account", "Bank Account", "--columns",
           "date=Date,debit=Debit,credit=Credit,note=Description", "--skip", "3", "--encoding", "cp1252",
           "--date-format", "MM/dd/yyyy", "--decimal", ".", "--separator", ",", "--save-map", "Lakeside", "--dry-run"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  EXPECT_TRUE(records("entries").empty());

  auto maps = run({"import-maps"});
  ASSERT_EQ(maps.exitCode, 0) << maps.err;
  const json list = json::parse(maps.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Lakeside");
  // The stored header is the line that follows the three skipped ones, and it is what a later file
  // is matched against.
  EXPECT_EQ(list[0]["header"], (json{"Date", "Description", "Debit", "Credit", "Balance"}));
  // nlohmann::json builds an object, not an array, from a list of pairs that each begin with a
  // string.
  EXPECT_EQ(list[0]["columns"],
            (json{{"date", "Date"}, {"debit", "Debit"}, {"credit", "Credit"}, {"note", "Description"}}));
  EXPECT_EQ(list[0]["dateFormat"], "MM/dd/yyyy");
  EXPECT_EQ(list[0]["encoding"], "cp1252");
  EXPECT_EQ(list[0]["skip"], 3);
  EXPECT_EQ(list[0]["account"], "Bank Account");

  // The next month's file of the same bank: another preamble's text, the same header. The map
  // picks its account too.
  const std::string january = write("january.csv",
                                    "Account Name: Everyday Checking\r\nAccount Number: XXXX1234\r\n"
                                    "Date Range: 01/01/2024 - 01/31/2024\r\nDate,Description,Debit,Credit,Balance\r\n"
                                    "01/04/2024,Caf\xe9 Ol\xe9,8.10,,100.00\r\n01/09/2024,Refund,,12.00,112.00\r\n");
  // Neither --account nor --columns is given, so everything needed must come from the map found by
  // the header. Its cp1252 encoding is what turns the byte \xe9 into é in the note.
  auto picked = run({"import", january});
  ASSERT_EQ(picked.exitCode, 0) << picked.err;
  EXPECT_EQ(json::parse(picked.out)["map"], "Lakeside");
  EXPECT_EQ(json::parse(picked.out)["newTransactions"], 2);
  const json entries = records("entries");
  ASSERT_EQ(entries.size(), 2u);
  std::set<std::string> notes;
  for (const auto& e : entries) notes.insert(e["note"]);
  EXPECT_EQ(notes, (std::set<std::string>{"Café Olé", "Refund"}));
  EXPECT_NEAR(balance("Bank Account"), -8.10 + 12, 1e-9);

  // The name is found although its case differs from the saved Lakeside, and the account again
  // comes from the map.
  auto named = run({"import", december, "--map", "lakeside", "--dry-run"});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(json::parse(named.out)["newTransactions"], 5);
}

TEST_F(BankImportCli, BadInputIsOneLineAndLeavesTheStoreAsItWas) {
  const std::string bank = test::bankFilePath("us-debit-credit.csv").string();
  const std::string brellow = write("own.csv",
                                    "Date,Source Icon,Source Name,Destination Icon,Destination Name,Note,Amount,"
                                    "Currency,Type,Recurring\n2024/03/01,,,,Coffee,,3,USD,expense,\n");
  // Day and month are both 12 or less in each row, so 01/02/2024 and 03/04/2024 read equally well
  // either way round and the file alone cannot settle the format.
  const std::string ambiguous = write("ambiguous.csv", "Date,Amount,Payee\n01/02/2024,-3,A\n03/04/2024,-4,B\n");
  const std::string statement = test::bankFilePath("statement-1x.ofx").string();
  std::string cut;
  {
    std::ifstream in(statement, std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Keeps only the text before the ACME name, so the statement ends in the middle of a
  // transaction.
  const std::string broken = write("cut.ofx", cut.substr(0, cut.find("<NAME>ACME")));
  // The padding alone is 16 MiB; the header line and the last newline put the file 13 bytes over
  // it.
  const std::string big = write("big.csv", "Date,Amount\n" + std::string(16 * 1024 * 1024, ' ') + "\n");
  const struct {
    std::vector<std::string> args;
    // Fragments the refusal has to contain, so the rest of the message can change freely.
    std::vector<std::string> says;
  } cases[] = {
      {{"import", bank}, {"--account NAME"}},
      {{"import", ambiguous, "--account", "Cash"}, {"dd/MM/yyyy or MM/dd/yyyy", "choose the date format"}},
      {{"import", bank, "--account", "Nobody"}, {"Nobody"}},
      {{"import", bank, "--account", "Cash", "--decimal", "x"}, {"--decimal takes , or ."}},
      {{"import", bank, "--account", "Cash", "--separator", "|"}, {"--separator takes"}},
      {{"import", bank, "--account", "Cash", "--encoding", "ebcdic"}, {"--encoding takes"}},
      {{"import", bank, "--account", "Cash", "--columns", "date=Nope,amount=Debit"}, {"no column Nope"}},
      {{"import", bank, "--account", "Cash", "--columns", "when=Date"}, {"role=HEADER"}},
      {{"import", bank, "--account", "Cash", "--encoding", "utf8"}, {"not UTF-8"}},
      {{"import", bank, "--account", "Cash", "--date-format", "xx"}, {"not a date pattern"}},
      {{"import", bank, "--account", "Cash", "--map", "Missing"}, {"no saved map Missing"}},
      {{"import", brellow, "--account", "Cash"}, {"is a Brellow file"}},
      {{"import", broken, "--account", "Cash"}, {"breaks off"}},
      {{"import", big, "--account", "Cash"}, {"larger than 16 MiB"}},
      {{"import", statement, "--account", "Cash", "--save-map", "X"}, {"--save-map keeps the columns of a CSV file"}},
  };
  // Whole records are compared, not just their number, so a changed field or balance would show as
  // well.
  const json before = records("entries");
  const json accounts = records("accounts");
  for (const auto& c : cases) {
    test::expectRefusal(run(c.args), c.args, c.says);
    EXPECT_EQ(records("entries"), before);
    EXPECT_EQ(records("accounts"), accounts);
  }
  // The refused --save-map X must not leave a map behind either.
  EXPECT_EQ(json::parse(run({"import-maps"}).out), json::array());

  // The same ambiguous file imports both rows once the format is named, so the date order was all
  // that stood in its way.
  auto chosen = run({"import", ambiguous, "--account", "Cash", "--date-format", "MM/dd/yyyy"});
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(json::parse(chosen.out)["newTransactions"], 2);
}

TEST_F(BankImportCli, AFormulaCellIsTextThatNeverActs) {
  // Doubled quotes inside a quoted CSV field stand for one quote, so the note is expected with
  // single ones. The second row puts a formula in the amount, where text cannot be kept.
  const std::string file = write("formulas.csv",
                                 "Date,Description,Amount\n2024-03-01,\"=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\",-3\n"
                                 "2024-03-02,@SUM(A1),=1+2\n");
  auto r = run({"import", file, "--account", "Cash"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("line 3: the amount =1+2 does not read"), std::string::npos) << r.err;
  const json entries = records("entries");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["note"], "=HYPERLINK(\"http://x\",\"y\")");
  // The file's -3 is stored as the positive amount 3.
  EXPECT_EQ(entries[0]["amount"], 3);
}

}  // namespace
}  // namespace brellow
