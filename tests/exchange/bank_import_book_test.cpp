/*
 * Tests the book that keeps bank column maps and category rules together in one JSON file, and the
 * choice of a map for a given bank file. Saving goes through the book to disk, and a second book
 * on the same file must see the result. Refused input must leave the file alone, while unreadable
 * content is set aside and the book stays usable. The last test takes maps as a plain vector,
 * picks one by the file's header and turns it into the choices for reading the file.
 */
#include "exchange/bank_import_book.h"

#include <gtest/gtest.h>

#include <fstream>

#include "bank_fixtures.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

// The round trip test compares whole maps with ==, so a field set here that is not written or read
// back makes it fail.
BankMap germanMap() {
  BankMap m;
  m.name = "Sparkasse";
  m.header = {"Buchungstag",      "Wertstellung", "Buchungstext", "Auftraggeber / Begünstigter",
              "Verwendungszweck", "Betrag (EUR)"};
  m.encoding = TextEncoding::cp1252;
  m.separator = ';';
  m.columns = {.date = "Buchungstag", .amount = "Betrag (EUR)", .note = "Verwendungszweck"};
  m.datePattern = "dd.MM.yyyy";
  m.decimalMark = ',';
  m.accountId = Uuid::parse("0F6A3E2C-9B1D-4C55-8E0A-3D2F1B7C9A10");
  m.accountName = "Girokonto";
  return m;
}

TEST(BankImportBookTest, MapsAndRulesKeptInTheFileAndReadBack) {
  test::TempDir dir;
  BankImportBook book(dir / std::string(BankImportBook::kFileName));
  // The file does not exist yet, which counts as an empty book and not as an error.
  EXPECT_TRUE(book.maps().empty());
  EXPECT_TRUE(book.rules().empty());

  BankMap us;
  us.name = "Checking";
  us.header = {"Date", "Description", "Debit", "Credit", "Balance"};
  us.encoding = TextEncoding::cp1252;
  us.skip = 3;
  us.separator = '\t';
  us.columns = {.date = "Date", .debit = "Debit", .credit = "Credit", .note = "Description"};
  us.datePattern = "MM/dd/yyyy";
  book.saveMap(germanMap());
  book.saveMap(us);
  ASSERT_EQ(book.maps().size(), 2u);
  EXPECT_EQ(book.maps()[0], germanMap());
  EXPECT_EQ(book.maps()[1], us);
  BankMap renamed = germanMap();
  renamed.name = "SPARKASSE";  // the same name in other letters replaces it
  renamed.skip = 4;
  book.saveMap(renamed);
  ASSERT_EQ(book.maps().size(), 2u);
  // The replaced map moves to the end: Sparkasse, Checking becomes Checking, SPARKASSE.
  EXPECT_EQ(book.maps()[1].skip, 4u);

  const std::vector<CategoryRule> rules{{"REWE", Uuid::random(), "Groceries"}, {"Miete", Uuid::random(), "Home"}};
  book.setRules(rules);
  EXPECT_EQ(book.rules(), rules);
  EXPECT_EQ(book.maps().size(), 2u) << "rules and maps live side by side";

  // Names are matched without regard to case here too, and the second call returns false because
  // the map is already gone.
  EXPECT_TRUE(book.removeMap("checking"));
  EXPECT_FALSE(book.removeMap("checking"));
  // A new book on the same file shows that the removal reached the disk and not just the first
  // object.
  EXPECT_EQ(BankImportBook(book.file()).maps().size(), 1u);
}

TEST(BankImportBookTest, BadInputIsRefusedAndABrokenFileIsKeptAside) {
  test::TempDir dir;
  const auto file = dir / "bank-import.json";
  BankImportBook book(file);
  BankMap nameless = germanMap();
  // A name of blanks alone is refused like an empty one.
  nameless.name = "  ";
  EXPECT_THROW(book.saveMap(nameless), BankFileError);
  EXPECT_THROW(book.setRules({{"", Uuid::random(), "x"}}), BankFileError);
  EXPECT_THROW(book.setRules({{std::string(201, 'a'), Uuid::random(), "x"}}), BankFileError);
  // The refusals above come before any writing, so not even an empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(file));

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // book reads it.
  std::ofstream(file) << "{not json";
  EXPECT_TRUE(book.maps().empty());
  EXPECT_NE(book.readProblem(), "");
  // Saving works again after a failed read, and the unreadable text must survive beside the new
  // file under the added ending ".bad".
  book.saveMap(germanMap());
  EXPECT_EQ(book.maps().size(), 1u);
  std::ifstream bad(file.string() + ".bad");
  std::string kept((std::istreambuf_iterator<char>(bad)), {});
  EXPECT_EQ(kept, "{not json");

  // An entry of another shape is left out; the others stay.
  std::ofstream(file) << R"({"maps":[{"name":"x"},{"name":"ok","encoding":"utf8","separator":";","dateFormat":"",)"
                         R"("decimal":",","columns":{"date":"D","amount":"A"}}],"rules":[{"contains":"a"}]})";
  // The map "x" has nothing but a name and the rule lacks its category, so both are dropped, and
  // "ok" is the one map left.
  ASSERT_EQ(book.maps().size(), 1u);
  EXPECT_EQ(book.maps()[0].columns, (BankColumns{.date = "D", .amount = "A"}));
  EXPECT_TRUE(book.rules().empty());
}

TEST(BankImportBookTest, AMapIsPickedByTheHeaderOfTheFile) {
  BankMap us;
  us.name = "Checking";
  us.header = {"Date", "Description", "Debit", "Credit", "Balance"};
  us.encoding = TextEncoding::cp1252;
  us.skip = 3;
  const std::vector<BankMap> maps{germanMap(), us};
  // The result points into the vector passed in, so that vector must outlive it. No matching
  // header, or an empty file, gives nullptr.
  EXPECT_EQ(mapForFile(maps, test::bankFile("de-semicolon.csv")), &maps[0]);
  EXPECT_EQ(mapForFile(maps, test::bankFile("us-debit-credit.csv")), &maps[1]);
  EXPECT_EQ(mapForFile(maps, test::bankFile("signed-currency.csv")), nullptr);
  EXPECT_EQ(mapForFile(maps, ""), nullptr);

  // What the user gives beside the map wins.
  const BankCsvChoices c = choicesOfMap(maps[0], {.decimalMark = '.'});
  EXPECT_EQ(c.decimalMark, '.');
  EXPECT_EQ(c.separator, ';');
  EXPECT_EQ(c.datePattern, "dd.MM.yyyy");
  EXPECT_EQ(c.columns, maps[0].columns);
}

}  // namespace
}  // namespace brellow
