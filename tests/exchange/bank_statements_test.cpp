/*
 * Reads whole OFX and QIF statements and compares the transactions field by field, including the
 * line each one starts on. readOfx takes the raw bytes, because an OFX header can name its own
 * encoding, while readQif takes text already decoded and reports the date pattern and decimal mark
 * it settled on through a QifLayout. Single records that cannot be read are listed as unread, but
 * a file that breaks off or holds no account transactions throws BankFileError.
 */
#include <gtest/gtest.h>

#include "bank_fixtures.h"
#include "exchange/ofx_reader.h"
#include "exchange/qif_reader.h"
#include "platform/calendar.h"
#include "platform/locale.h"

namespace brellow {
namespace {

// One transaction as a row of a table. Fields left off the end of a row take their defaults, so
// the QIF rows without a bankId expect nullopt and no splits.
struct Expected {
  std::size_t line;
  int y, m, d;
  double amount;
  std::string note, currency, category;
  std::optional<std::string> bankId;
  bool splits = false;
};

class BankStatements : public ::testing::Test {
 protected:
  // The readers and the expected days from localDate both work in this zone, so equal dates mean
  // the same local day.
  LocaleScope locale{"en_US", "Europe/Berlin"};

  static void expectTransactions(const BankRead& read, const std::vector<Expected>& expected) {
    // Stops this helper before the loop could index past the shorter list. It returns from the
    // helper only; the calling test goes on.
    ASSERT_EQ(read.transactions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const BankTransaction& t = read.transactions[i];
      const Expected& e = expected[i];
      EXPECT_EQ(t.line, e.line) << i;
      EXPECT_EQ(t.day, *localDate(e.y, e.m, e.d)) << i;
      EXPECT_EQ(t.amount, e.amount) << i;
      EXPECT_EQ(t.note, e.note) << i;
      EXPECT_EQ(t.currency, e.currency) << i;
      EXPECT_EQ(t.category, e.category) << i;
      EXPECT_EQ(t.bankId, e.bankId) << i;
      EXPECT_EQ(t.hadSplits, e.splits) << i;
    }
  }
};

TEST_F(BankStatements, OfxInSgmlAndXmlWithTheBanksIdsAndTheStatementsCurrency) {
  const std::string sgml = test::bankFile("statement-1x.ofx");
  const std::string xml = test::bankFile("card-2x.qfx");
  ASSERT_TRUE(looksLikeOfx(sgml));
  ASSERT_TRUE(looksLikeOfx(xml));
  // The check must tell the formats apart by content, so files of the other two kinds are turned
  // down here.
  EXPECT_FALSE(looksLikeOfx(test::bankFile("checking.qif")));
  EXPECT_FALSE(looksLikeOfx(test::bankFile("us-debit-credit.csv")));

  const BankRead statement = readOfx(sgml);
  EXPECT_EQ(statement.rows, 5u);
  EXPECT_TRUE(statement.unread.empty());
  // Two coffees alike but for the bank's id; the header's Windows-1252 is converted.
  expectTransactions(statement, {
                                    {44, 2024, 2, 3, -4.5, "Corner Coffee · Card 1234", "USD", "", "2024020301"},
                                    {52, 2024, 2, 3, -4.5, "Corner Coffee · Card 1234", "USD", "", "2024020302"},
                                    {60, 2024, 2, 15, 2500, "ACME Payroll", "USD", "", "2024021501"},
                                    {67, 2024, 2, 20, -61.2, "Café Olé – Downtown", "USD", "", "2024022001"},
                                    {74, 2024, 2, 26, -850, "Check 1042 · Rent February", "USD", "", "2024022601"},
                                });

  const BankRead card = readOfx(xml);
  expectTransactions(card, {
                               {21, 2024, 3, 2, -12.8, "Bäckerei Schäfer", "EUR", "", "CC-0302-1"},
                               {28, 2024, 3, 9, -45, "Kino am Markt · 2 tickets & popcorn", "EUR", "", "CC-0309-1"},
                               {36, 2024, 3, 15, 19.99, "Refund Online Shop", "EUR", "", "CC-0315-1"},
                           });
}

TEST_F(BankStatements, ALongStatementIsReadWholeInItsOrder) {
  // Longer than one part given to the library at a time.
  const std::string sgml = test::bankFile("statement-1x.ofx");
  // Everything from the first transaction to the end of the list is cut out and replaced, so the
  // header and the closing tags stay those of the real file.
  const std::size_t first = sgml.find("<STMTTRN>"), end = sgml.find("</BANKTRANLIST>");
  std::string list;
  constexpr int kCount = 4500;
  // Days run from 1 to 28 and so always exist in February; i % 28 below 9 gives days 1 to 9, which
  // need the leading zero.
  for (int i = 0; i < kCount; ++i)
    list += "<STMTTRN>\r\n<TRNTYPE>DEBIT\r\n<DTPOSTED>202402" + std::string(i % 28 < 9 ? "0" : "") +
            std::to_string(i % 28 + 1) + "\r\n<TRNAMT>-" + std::to_string(i + 1) + ".25\r\n<FITID>N" +
            std::to_string(i) + "\r\n<NAME>Shop\r\n</STMTTRN>\r\n";
  const BankRead read = readOfx(sgml.substr(0, first) + list + sgml.substr(end));
  ASSERT_EQ(read.transactions.size(), std::size_t(kCount));
  for (int i : {0, 1999, 2000, 4499}) {
    EXPECT_EQ(read.transactions[i].bankId, "N" + std::to_string(i));
    // Quarters are exact in binary, so comparing with == is sound: i = 1999 was written as
    // -2000.25.
    EXPECT_EQ(read.transactions[i].amount, -(i + 1.25));
    EXPECT_EQ(read.transactions[i].line, 44u + 7u * static_cast<std::size_t>(i));
  }
}

TEST_F(BankStatements, OfxThatIsNoStatementOrBreaksOffIsRefused) {
  const std::string sgml = test::bankFile("statement-1x.ofx");
  // An empty document, bytes that are no markup, and a cut file. The last has two complete
  // transactions before the cut, but it must still throw so that part of a statement is not taken
  // for the whole.
  const std::string cases[] = {
      "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX></OFX>\n",
      "OFXHEADER:100\nDATA:OFXSGML\n\n\x01\x02 not a statement",
      // Cut inside the third transaction.
      sgml.substr(0, sgml.find("<NAME>ACME")),
  };
  for (const std::string& c : cases) EXPECT_THROW(readOfx(c), BankFileError) << c.substr(0, 40);
}

TEST_F(BankStatements, QifMoneySectionsWithSplitsLeftOutAndOtherSectionsPassedOver) {
  const DecodedText text = decodeBankText(test::bankFile("checking.qif"));
  ASSERT_TRUE(looksLikeQif(text.text));
  EXPECT_FALSE(looksLikeQif("Date,Amount\n"));
  QifLayout layout;
  // The two nullopt arguments leave the date pattern and the decimal mark to be detected, and
  // layout receives what was found.
  const BankRead read = readQif(text, std::nullopt, std::nullopt, layout);
  EXPECT_EQ(read.problem, "");
  EXPECT_FALSE(layout.dateAmbiguous());
  EXPECT_EQ(layout.decimalMark, '.');
  EXPECT_EQ(layout.passedOver, 2u);  // the two categories of the "!Type:Cat" section
  // Counts the records of the money sections only; the two passed over are not among the six.
  EXPECT_EQ(read.rows, 6u);
  expectTransactions(read, {
                               {20, 2024, 1, 3, -45.67, "REWE Markt · Weekly shop", "", "Food:Groceries"},
                               {27, 2024, 1, 15, 2500, "ACME Payroll", "", "Salary"},
                               {34, 2024, 1, 20, -120, "Hardware Store", "", "Home", std::nullopt, true},
                               // "[Savings]" is the other account of a transfer, not a category.
                               {45, 2024, 1, 25, -300, "Transfer to savings", "", ""},
                               {50, 2024, 1, 25, -4.95, "Bank fee · Monthly fee", "", ""},
                               {55, 2024, 1, 31, -4.95, "Bank fee · Monthly fee", "", ""},
                           });
}

TEST_F(BankStatements, QifRecordsThatCannotBeReadAreToldAndAFileWithoutAccountsRefused) {
  QifLayout layout;
  // Five records, of which only the last reads. Each is known by its first line: the type line is
  // 1, the first record starts on 2, and the others, three lines each, on 5, 8, 11 and 14.
  const BankRead read = readQif(decodeBankText("!Type:CCard\nPNo date\nT-1.00\n^\nD2024-03-01\nTabc\n^\n"
                                               "D2024-03-02\nT0.00\n^\nD2024-03-03\nT=1+2\n^\nD2024-03-04\nT-2\n^\n"),
                                std::nullopt, std::nullopt, layout);
  ASSERT_EQ(read.transactions.size(), 1u);
  EXPECT_EQ(read.transactions[0].amount, -2);
  ASSERT_EQ(read.unread.size(), 4u);
  // The messages are worded with the detected pattern and mark, which is why layout must be filled
  // by readQif first.
  EXPECT_EQ(unreadRowText(read.unread[0], layout.datePattern, layout.decimalMark), "line 2: no date");
  EXPECT_EQ(unreadRowText(read.unread[1], layout.datePattern, layout.decimalMark),
            "line 5: the amount abc does not read with a decimal point");
  EXPECT_EQ(unreadRowText(read.unread[2], layout.datePattern, layout.decimalMark), "line 8: an amount of zero");
  EXPECT_EQ(unreadRowText(read.unread[3], layout.datePattern, layout.decimalMark),
            "line 11: the amount =1+2 does not read with a decimal point");

  // An investment section holds no account transactions, so the file is refused instead of giving
  // an empty result.
  EXPECT_THROW(readQif(decodeBankText("!Type:Invst\nD1/2/24\nNBuy\n^\n"), std::nullopt, std::nullopt, layout),
               BankFileError);
}

}  // namespace
}  // namespace brellow
