/*
 * Follows a bank's CSV file from raw bytes to dated, signed transactions. The first tests take
 * single steps: finding the separator and header, guessing columns from header words, and parsing
 * columns given as text. The rest go through read(), which decodes and parses in one call and
 * leaves what was detected in layout for the test to inspect. Failure has three forms: a missing
 * or wrong choice is returned as a problem, a bad row is listed with its line, and broken quotes
 * throw.
 */
#include "exchange/bank_csv.h"

#include <gtest/gtest.h>

#include "bank_fixtures.h"
#include "platform/calendar.h"
#include "platform/locale.h"

namespace brellow {
namespace {

class BankCsv : public ::testing::Test {
 protected:
  // Fixed so that results do not depend on the machine. The en_US decimal point matters where a
  // file's numbers leave the mark open.
  LocaleScope locale{"en_US", "Europe/Berlin"};
  // Dereferences without a check, so pass only dates that exist in the calendar.
  static Date day(int y, int m, int d) { return *localDate(y, m, d); }

  // The choices are used twice: the encoding for decoding, then the whole set for parsing. A test
  // that reads several times must check layout before its next read.
  BankRead read(const std::string& bytes, const BankCsvChoices& choices = {}) {
    return readBankCsv(decodeBankText(bytes, choices.encoding), choices, layout);
  }
  BankCsvLayout layout;
};

TEST_F(BankCsv, ShapeFindsTheSeparatorAndTheHeaderBelowAPreamble) {
  const struct {
    const char* text;
    char separator;
    std::size_t skip;
  } cases[] = {
      {"Date,Amount\n2024-01-05,3\n", ',', 0},
      // A decimal comma in every row makes no column: more fields win.
      {"Datum;Betrag;Text\n05.01.2024;-3,50;Brot\n06.01.2024;-1,20;Milch\n", ';', 0},
      {"Date\tAmount\tPayee\n2024-01-05\t3\tA\n", '\t', 0},
      {"Account: 1234\nPeriod: January\n\nDate,Payee,Amount\n2024-01-05,A,3\n2024-01-06,B,4\n", ',', 3},
      {"\"Konto\";\"DE12\"\n\n\"Datum\";\"Text\";\"Betrag\"\n\"05.01.2024\";\"a;b\";\"-3,50\"\n", ';', 2},
  };
  for (const auto& c : cases) {
    // The two nullopts leave separator and skip to detection. Skip counts every line above the
    // header, blank ones too: two lines of account data and an empty one give 3. In the last case
    // the quoted "a;b" is one field, although it contains the separator.
    const CsvShape shape = detectCsvShape(c.text, std::nullopt, std::nullopt);
    EXPECT_EQ(shape.separator, c.separator) << c.text;
    EXPECT_EQ(shape.skip, c.skip) << c.text;
  }
  // Given values win over the text: the comma stays, although only the semicolon would split these
  // rows.
  const CsvShape given = detectCsvShape("x\nDate;Amount\n1;2\n", ',', 1);
  EXPECT_EQ(given.separator, ',');
  EXPECT_EQ(given.skip, 1u);
}

TEST_F(BankCsv, ColumnsAreGuessedFromTheWordsBanksUse) {
  const struct {
    std::vector<std::string> header;
    BankColumns columns;
  } cases[] = {
      {{"Buchungstag", "Wertstellung", "Buchungstext", "Auftraggeber / Begünstigter", "Verwendungszweck",
        "Betrag (EUR)"},
       {.date = "Buchungstag", .amount = "Betrag (EUR)", .note = "Auftraggeber / Begünstigter"}},
      {{"Date", "Description", "Debit", "Credit", "Balance"},
       {.date = "Date", .debit = "Debit", .credit = "Credit", .note = "Description"}},
      {{"Transaction Date", "Posted Date", "Description", "Category", "Amount", "Currency"},
       {.date = "Transaction Date",
        .amount = "Amount",
        .note = "Description",
        .category = "Category",
        .currency = "Currency"}},
      {{"Foo", "Bar"}, {}},
  };
  // A guess returns the header's own spelling, such as "Betrag (EUR)" with its suffix. Where
  // several columns could serve, one is preferred: the booking day over the value day, and the
  // other party over the purpose text. Balance is not taken for an amount, and a header without
  // known words yields no columns instead of an error.
  for (const auto& c : cases) EXPECT_EQ(guessBankColumns(c.header), c.columns) << c.header.front();
}

TEST_F(BankCsv, ColumnsOfTheCommandLine) {
  // A comma both separates the pairs and may belong to a column name: " in EUR" does not start
  // with a known key, so it stays part of the amount's name. Blanks before a key are dropped, as
  // in " debit=Out".
  EXPECT_EQ(parseBankColumns("date=Buchungstag,amount=Betrag, in EUR,note=Verwendungszweck"),
            (BankColumns{.date = "Buchungstag", .amount = "Betrag, in EUR", .note = "Verwendungszweck"}));
  EXPECT_EQ(parseBankColumns("date=D, debit=Out,credit=In"),
            (BankColumns{.date = "D", .debit = "Out", .credit = "In"}));
  // In order: nothing at all, a key without a name, an unknown key, a key given twice, an empty
  // name, and text before the first key that has no name to join.
  for (const char* bad : {"", "Date", "day=Date", "date=A,date=B", "date=", "x,date=A"})
    EXPECT_THROW(parseBankColumns(bad), BankFileError) << bad;
  // Writing and parsing must be inverses, also for a set with gaps: credit without debit passes
  // here, as the parser does not judge whether the columns suffice.
  const BankColumns back = parseBankColumns(bankColumnsText({.date = "D", .credit = "C", .currency = "Cur"}));
  EXPECT_EQ(back, (BankColumns{.date = "D", .credit = "C", .currency = "Cur"}));
}

TEST_F(BankCsv, AGermanFileInLatin1WithDecimalCommas) {
  const BankRead r = read(test::bankFile("de-semicolon.csv"));
  EXPECT_EQ(r.problem, "");
  EXPECT_EQ(layout.encoding, TextEncoding::cp1252);
  EXPECT_EQ(layout.separator, ';');
  EXPECT_EQ(layout.datePattern, "dd.MM.yyyy");
  EXPECT_FALSE(layout.dateAmbiguous());
  EXPECT_EQ(layout.decimalMark, ',');
  ASSERT_EQ(r.transactions.size(), 5u);
  EXPECT_TRUE(r.unread.empty());
  const auto& salary = r.transactions[1];
  EXPECT_EQ(salary.line, 3u);
  EXPECT_EQ(salary.day, day(2024, 1, 3));
  EXPECT_DOUBLE_EQ(salary.amount, 2345);
  EXPECT_EQ(salary.note, "Müller & Söhne KG");
  EXPECT_DOUBLE_EQ(r.transactions[0].amount, -45.67);
  EXPECT_EQ(r.transactions[2].note, "Bäckerei Schäfer");
  // An empty note does not make a row unreadable; only its date and amount are needed.
  EXPECT_EQ(r.transactions[4].note, "");
  EXPECT_EQ(r.transactions[4].day, day(2024, 1, 31));
}

TEST_F(BankCsv, AUsFileWithAPreambleAndDebitAndCreditColumns) {
  const BankRead r = read(test::bankFile("us-debit-credit.csv"));
  EXPECT_EQ(r.problem, "");
  EXPECT_EQ(layout.skip, 3u);
  // The curly apostrophe and the dash checked below exist in cp1252 but not as printable
  // characters in Latin-1.
  EXPECT_EQ(layout.encoding, TextEncoding::cp1252);
  EXPECT_EQ(layout.datePattern, "MM/dd/yyyy");
  EXPECT_EQ(layout.decimalMark, '.');
  ASSERT_EQ(r.transactions.size(), 5u);
  EXPECT_EQ(r.transactions[0].note, "Joe’s Diner");
  // The debit column holds plain amounts; the reader makes them negative and leaves credits
  // positive.
  EXPECT_DOUBLE_EQ(r.transactions[0].amount, -23.40);
  EXPECT_EQ(r.transactions[0].line, 5u);
  EXPECT_EQ(r.transactions[1].note, "Payroll – ACME Corp");
  EXPECT_DOUBLE_EQ(r.transactions[1].amount, 1500);
  EXPECT_EQ(r.transactions[2].note, "City Water, Inc.");
  EXPECT_DOUBLE_EQ(r.transactions[3].amount, -1050);
  EXPECT_EQ(r.transactions[3].day, day(2023, 12, 24));
}

TEST_F(BankCsv, ChoicesOverrideWhatTheFileSuggests) {
  const std::string text = "Booked;Value;Text\n01/02/2024;1.234;A\n03/04/2024;2;B\n";
  BankRead r = read(text);
  // None of the three header words is recognised, and the missing date column is reported before
  // the missing amount.
  EXPECT_EQ(r.problem, "choose the column that holds the date");
  r = read(text, {.columns = BankColumns{.date = "Booked", .note = "Text"}});
  EXPECT_EQ(r.problem, "choose the column that holds the amount (or the debit and credit columns)");
  r = read(text, {.columns = BankColumns{.date = "Booked", .amount = "Value", .debit = "Text"}});
  EXPECT_EQ(r.problem, "choose either an amount column or debit and credit columns, not both");
  r = read(text, {.columns = BankColumns{.date = "Booked", .amount = "Value", .note = "Text"}});
  EXPECT_EQ(r.problem, "");
  // 01/02 and 03/04 read either way round, so both patterns remain and the first is used:
  // 01/02/2024 becomes 1 February.
  EXPECT_TRUE(layout.dateAmbiguous());
  EXPECT_EQ(layout.datePatterns, (std::vector<std::string>{"dd/MM/yyyy", "MM/dd/yyyy"}));
  EXPECT_EQ(layout.decimalMark, '.');  // the locale's: nothing in the file tells
  EXPECT_DOUBLE_EQ(r.transactions[0].amount, 1.234);
  EXPECT_EQ(r.transactions[0].day, day(2024, 2, 1));

  // With a comma as the decimal mark the point in 1.234 groups thousands, which gives 1234. The
  // chosen pattern turns the same date into 2 January and ends the ambiguity.
  r = read(
      text,
      {.columns = BankColumns{.date = "Booked", .amount = "Value"}, .datePattern = "MM/dd/yyyy", .decimalMark = ','});
  EXPECT_FALSE(layout.dateAmbiguous());
  EXPECT_EQ(r.transactions[0].day, day(2024, 1, 2));
  EXPECT_DOUBLE_EQ(r.transactions[0].amount, 1234);

  r = read(text, {.columns = BankColumns{.date = "Booked", .amount = "Worth"}});
  EXPECT_EQ(r.problem, "the header has no column Worth (it has Booked, Value, Text)");
  // The columns are found despite their different case, so the complaint is about the pattern,
  // which lacks a year.
  r = read(text, {.columns = BankColumns{.date = "booked", .amount = "VALUE"}, .datePattern = "dd.MM"});
  EXPECT_EQ(r.problem, "the date format dd.MM is not a date pattern (such as dd.MM.yyyy)");
}

TEST_F(BankCsv, RowsThatCannotBeReadAreToldWithTheirLine) {
  const std::string text =
      "Date,Description,Debit,Credit\n"
      "2024-01-05,ok,3.00,\n"
      ",no date,1.00,\n"
      "2024-02-30,bad date,1.00,\n"
      "2024-01-06,nothing,,\n"
      "2024-01-07,both,1.00,2.00\n"
      "2024-01-08,zero,0.00,\n"
      "2024-01-09,letters,ten,\n";
  const BankRead r = read(text);
  ASSERT_EQ(r.transactions.size(), 1u);
  // Counts read and unread rows alike: one transaction and six refusals.
  EXPECT_EQ(r.rows, 7u);
  std::vector<std::string> texts;
  // The texts name the expected date pattern and decimal mark, so they can only be built after
  // read() has filled layout. 2024-02-30 has the right shape but is refused because February 2024
  // ends on the 29th.
  for (const auto& u : r.unread) texts.push_back(unreadRowText(u, layout.datePattern, layout.decimalMark));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "line 3: no date",
                       "line 4: the date 2024-02-30 does not read as yyyy-MM-dd",
                       "line 5: no amount",
                       "line 6: both a debit and a credit (1.00 / 2.00)",
                       "line 7: an amount of zero",
                       "line 8: the amount ten does not read with a decimal point",
                   }));
}

TEST_F(BankCsv, BrokenQuotesRefuseTheFileNamingTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"Date,Amount\n2024-01-05,3\n2024-01-06,4\"x\n", "the file's quotes break at line 3"},
      {"Date,Amount\n2024-01-05,3\n2024-01-06,\"4\n", "a quote in the file is never closed"},
  };
  for (const auto& c : cases) {
    // Reaching ADD_FAILURE means nothing was thrown. Only the start of the message is compared, so
    // it may go on with further detail. The first text has a quote inside an unquoted field; the
    // second opens one that runs to the end of the file.
    try {
      read(c.text);
      ADD_FAILURE() << c.text;
    } catch (const BankFileError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
    }
  }
}

}  // namespace
}  // namespace brellow
