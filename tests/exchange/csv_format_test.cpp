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
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::uint64_t> bits;
  int checked = 0;
  while (checked < 20000) {
    const std::uint64_t b = bits(random);
    double value;
    std::memcpy(&value, &b, sizeof value);
    if (!std::isfinite(value)) continue;
    ++checked;
    const std::string text = csvAmountText(value);
    ASSERT_EQ(readImportAmount(text), value) << text;
  }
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
  };
  for (const auto& c : cases) {
    std::string line;
    appendCsvField(line, c.field);
    EXPECT_EQ(line, c.written) << c.field;
  }
}

TEST(CsvRecurringWords, EveryWordCapitalised) {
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
