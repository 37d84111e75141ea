/*
 * Checks how single CSV cells are written: amounts, quoting, the guard against spreadsheet
 * formulas and the capitalised recurring words. Fixed tables pin the exact text. Two further tests
 * send written values back through the import side, readImportAmount and readCsv, so writer and
 * reader have to change together.
 */
#include "exchange/csv_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "exchange/csv_reader.h"
#include "exchange/import_fields.h"

namespace brellow {
namespace {

TEST(CsvAmountText, ShortestTextWithPointZeroForWholeNumbers) {
  // Whole numbers keep a ".0" until the exponent form takes over: 9007199254740991 is written out
  // in full, 1e16 becomes "1e+16". At the small end 0.0001 stays decimal and 1e-05 does not.
  const struct {
    double amount;
    const char* text;
  } cases[] = {
      {40, "40.0"},
      {1234.5, "1234.5"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {0, "0.0"},
      {25, "25.0"},
      {1000000, "1000000.0"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {1e16, "1e+16"},
      {9007199254740991.0, "9007199254740991.0"},
      {-3, "-3.0"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvAmountText(c.amount), c.text) << c.amount;
}

TEST(CsvAmountText, EveryTextReadsBackToTheSameDouble) {
  // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::uint64_t> bits;
  int checked = 0;
  while (checked < 20000) {
    const std::uint64_t b = bits(random);
    double value;
    // Copying raw bits reaches the whole range of exponents, which a uniform range of doubles
    // would hardly do. Infinities and NaNs turn up as well and are skipped without being counted.
    std::memcpy(&value, &b, sizeof value);
    if (!std::isfinite(value)) continue;
    ++checked;
    const std::string text = csvAmountText(value);
    ASSERT_EQ(readImportAmount(text), value) << text;
  }
  // The extremes of the type, plus the two neighbours at 1e-4, where the notation changes.
  for (double value : {std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                       std::numeric_limits<double>::denorm_min(), 5e-324, 1e-4, 9.999999999999999e-05})
    EXPECT_EQ(readImportAmount(csvAmountText(value)), value) << csvAmountText(value);
}

TEST(CsvField, QuotedOnlyWhenItMustBe) {
  const struct {
    const char* field;
    const char* written;
  } cases[] = {
      {"", ""},
      {"plain note", "plain note"},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"semi;colon\ttab", "semi;colon\ttab"},
      // Each of the four on its own: a reader would split the line at any of them.
      {"old\rmac", "\"old\rmac\""},
      {"\r", "\"\r\""},
      {"\n", "\"\n\""},
      {"\"", "\"\"\"\""},
      {",", "\",\""},
  };
  for (const auto& c : cases) {
    std::string line;
    appendCsvField(line, c.field);
    EXPECT_EQ(line, c.written) << c.field;
  }
}

TEST(CsvField, EveryWrittenFieldReadsBackTheSame) {
  const std::string fields[] = {"a\rb", "\r", "x\r\n", "\n", "\"", ",", "=1+1", " "};
  // The row is built under the real header with one field per column, and the modulo repeats the
  // eight values if there are more columns than that.
  std::string text(kCsvHeader);
  text += '\n';
  for (std::size_t i = 0; i < kCsvColumns.size(); ++i) {
    if (i > 0) text += ',';
    appendCsvField(text, fields[i % std::size(fields)]);
  }
  const CsvTable table = readCsv(text);
  // Several fields hold line breaks, so one left unquoted would show up here as an extra row.
  ASSERT_EQ(table.rows.size(), 1u);
  ASSERT_EQ(table.rows[0].size(), kCsvColumns.size());
  for (std::size_t i = 0; i < kCsvColumns.size(); ++i) EXPECT_EQ(table.rows[0][i], fields[i % std::size(fields)]) << i;
}

TEST(CsvFormulaCells, QuotePrefixOnlyWhereASpreadsheetWouldRunTheCell) {
  const struct {
    const char* cell;
    const char* safe;
  } cases[] = {
      {"=SUM(A1:A2)", "'=SUM(A1:A2)"},
      {"+1", "'+1"},
      {"-5 refund", "'-5 refund"},
      {"@cmd", "'@cmd"},
      {"\tindent", "'\tindent"},
      {"\rback", "'\rback"},
      {"a=b", "a=b"},
      {" =x", " =x"},
      {"'quoted", "'quoted"},
      {"", ""},
      {"🍔", "🍔"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formulaSafeCell(c.cell), c.safe) << c.cell;
    // startsLikeFormula must be true exactly when the prefix changes the cell. The std::string
    // makes this a comparison of text, not of pointers.
    EXPECT_EQ(startsLikeFormula(c.cell), std::string(c.cell) != c.safe) << c.cell;
  }
}

TEST(CsvRecurringWords, EveryWordCapitalised) {
  // A letter after anything that is not a letter starts a word, so "2nd" becomes "2Nd" and the
  // part after a hyphen is raised too. Other letters are lowered, as "MONTHLY" shows.
  const struct {
    const char* stored;
    const char* written;
  } cases[] = {
      {"weekly", "Weekly"},         {"biweekly", "Biweekly"},
      {"monthly", "Monthly"},       {"quarterly", "Quarterly"},
      {"yearly", "Yearly"},         {"monthly-expired", "Monthly-Expired"},
      {"MONTHLY", "Monthly"},       {"every 2nd week", "Every 2Nd Week"},
      {"élan vital", "Élan Vital"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalizedWords(c.stored), c.written) << c.stored;
}

}  // namespace
}  // namespace brellow
