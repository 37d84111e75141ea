/*
 * Checks how the raw bytes of a bank's file become values: text decoded to UTF-8, amounts read
 * with a decimal mark, dates read with a pattern. For marks and patterns a strict reader handles
 * one cell, and a detector tries a whole column to choose what the reader should use. Cells that
 * do not fit come back as nullopt, while bytes that cannot be decoded throw BankFileError. The
 * date tests and the default mark depend on LocaleScope, which sets the language and time zone
 * while it is in scope.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "exchange/bank_amounts.h"
#include "exchange/bank_dates.h"
#include "exchange/bank_text.h"
#include "platform/calendar.h"
#include "platform/locale.h"
#include "support/dates.h"

namespace brellow {
namespace {

TEST(BankText, Utf8StaysAndOtherBytesAreConverted) {
  const struct {
    std::string bytes;
    // With nullopt the decoder chooses the encoding from the bytes; a value forces that encoding
    // even where the bytes are valid UTF-8.
    std::optional<TextEncoding> given;
    std::string text;
    TextEncoding used;
    // The mark is reported here and must not remain in the text: both "Café" cases expect the same
    // string.
    bool bom;
  } cases[] = {
      {"Caf\xC3\xA9", std::nullopt, "Café", TextEncoding::utf8, false},
      {"\xEF\xBB\xBF"
       "Caf\xC3\xA9",
       std::nullopt, "Café", TextEncoding::utf8, true},
      // Not UTF-8: Windows-1252, whose 0x80 is the euro sign and 0x92 a right quote.
      {"M\xFCller \x80 Joe\x92s", std::nullopt, "Müller € Joe’s", TextEncoding::cp1252, false},
      {"M\xFCller", TextEncoding::cp1252, "Müller", TextEncoding::cp1252, false},
      // UTF-8 bytes read as Latin-1 when the user says so: converted, never kept as they were.
      {"\xC3\xA9", TextEncoding::latin1, "Ã©", TextEncoding::latin1, false},
  };
  for (const auto& c : cases) {
    const DecodedText d = decodeBankText(c.bytes, c.given);
    EXPECT_EQ(d.text, c.text) << c.bytes;
    EXPECT_EQ(d.encoding, c.used) << c.bytes;
    EXPECT_EQ(d.byteOrderMark, c.bom) << c.bytes;
  }
}

TEST(BankText, BytesTheEncodingLacksAreRefused) {
  EXPECT_THROW(decodeBankText("M\xFCller", TextEncoding::utf8), BankFileError);
  // Control characters are no bank's text: Latin-1's 0x80, Windows-1252's undefined 0x81.
  EXPECT_THROW(decodeBankText("a\x80z", TextEncoding::latin1), BankFileError);
  EXPECT_THROW(decodeBankText("a\x81z"), BankFileError);
  // 0x07 is valid UTF-8, so it is refused for being a control character. Tab, carriage return and
  // line feed are the ones a bank file needs, and they pass unchanged.
  EXPECT_THROW(decodeBankText("a\x07z"), BankFileError);
  EXPECT_EQ(decodeBankText("a\tb;c\r\n").text, "a\tb;c\r\n");
  // The bytes of "Da" in UTF-16 with its byte order mark. The explicit length 6 keeps the embedded
  // zeros, and the split literal stops the D from being taken as another hex digit of \xFE.
  EXPECT_THROW(decodeBankText(std::string("\xFF\xFE"
                                          "D\0a\0",
                                          6)),
               BankFileError);
  EXPECT_EQ(encodingFromWord("Windows-1252"), TextEncoding::cp1252);
  EXPECT_EQ(encodingFromWord("UTF-8"), TextEncoding::utf8);
  EXPECT_EQ(encodingFromWord("iso-8859-1"), TextEncoding::latin1);
  // An unknown word gives nullopt instead of falling back to some encoding, so the caller can tell
  // the two apart.
  EXPECT_EQ(encodingFromWord("ebcdic"), std::nullopt);
}

TEST(BankAmounts, EitherMarkWithGroupingSignsAndCurrency) {
  const struct {
    const char* text;
    // The decimal mark to assume. The other of point and comma then counts as grouping, so "1.234"
    // is 1234 with a comma as the mark but 1.234 with a point.
    char mark;
    std::optional<double> value;
  } cases[] = {
      {"12.50", '.', 12.5},
      {"-12.50", '.', -12.5},
      {"12,50", ',', 12.5},
      {"-1.234,56", ',', -1234.56},
      {"1,234.56", '.', 1234.56},
      {"1 234,56", ',', 1234.56},
      {"1\u00A0234,56", ',', 1234.56},
      {"1'234.56", '.', 1234.56},
      {"12,50-", ',', -12.5},
      {"(12.50)", '.', -12.5},
      {"-12,50 €", ',', -12.5},
      {"€ -12,50", ',', -12.5},
      {"$1,234.56", '.', 1234.56},
      {"-$5.00", '.', -5},
      {"12.50 USD", '.', 12.5},
      {"\u22123.20", '.', -3.2},
      {"+7", '.', 7},
      {"1.234", ',', 1234},
      {"1.234", '.', 1.234},
      {".5", '.', 0.5},
      {"-0,00", ',', 0},
      // Not amounts with that mark.
      {"12,50", '.', std::nullopt},
      {"1.234.56", '.', std::nullopt},
      {"12.5.0", ',', std::nullopt},
      {"abc", '.', std::nullopt},
      {"", '.', std::nullopt},
      {"12.50 DR", '.', std::nullopt},
      {"1,2345.00", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {"12..5", '.', std::nullopt},
      {"=1+2", '.', std::nullopt},
  };
  // The doubles are compared exactly, so a reader that is off by one rounding step fails. "-0,00"
  // passes with either sign of zero, because -0.0 == 0.0.
  for (const auto& c : cases) EXPECT_EQ(readBankAmount(c.text, c.mark), c.value) << c.text << " with " << c.mark;
}

TEST(BankAmounts, TheMarkThatReadsEveryCellElseTheFallback) {
  // With a point as the mark, "-45,67" would have a group of two digits and does not read, so the
  // comma wins over the fallback. The empty cell does not count against either mark.
  EXPECT_EQ(detectDecimalMark({"-45,67", "2.345,00", ""}, '.'), ',');
  EXPECT_EQ(detectDecimalMark({"23.40", "1,050.00"}, ','), '.');
  // Nothing tells them apart: the locale's mark.
  EXPECT_EQ(detectDecimalMark({"12", "1.234"}, ','), ',');
  // The same cells with the other fallback: both marks read "12" and "1.234", so only the second
  // argument decides.
  EXPECT_EQ(detectDecimalMark({"12", "1.234"}, '.'), '.');
  // Neither reads all: the one that reads more.
  EXPECT_EQ(detectDecimalMark({"1,5", "2,5", "x"}, '.'), ',');
}

TEST(BankAmounts, TheLocaleGivesTheDefaultMark) {
  {
    // The inner block ends the German scope before the American one begins, so the two never
    // overlap.
    LocaleScope german("de_DE", "UTC");
    EXPECT_EQ(localeDecimalMark(), ',');
  }
  LocaleScope american("en_US", "UTC");
  EXPECT_EQ(localeDecimalMark(), '.');
}

class BankDates : public ::testing::Test {
 protected:
  // English is needed for "Jan" and "PM" in the cases below, and the fixed zone makes the expected
  // local days the same on every machine.
  LocaleScope locale{"en_US", "Europe/Berlin"};
  // The result of localDate is dereferenced unchecked, so pass only days that exist.
  static Date day(int y, int m, int d) { return *localDate(y, m, d); }
};

TEST_F(BankDates, PatternsReadStrictlyWithOrWithoutATime) {
  // Strict covers the number of digits as well as the calendar: "5.1.2024" fails with dd but reads
  // with d, and 31 February is refused instead of rolling over into March. A time after the date
  // is allowed even when the pattern has none, but other trailing text such as "x" is not.
  const struct {
    const char* text;
    const char* pattern;
    std::optional<Date> day;
  } cases[] = {
      {"05.01.2024", "dd.MM.yyyy", day(2024, 1, 5)},
      {"5.1.2024", "dd.MM.yyyy", std::nullopt},
      {"5.1.2024", "d.M.yyyy", day(2024, 1, 5)},
      {"1/20/24", "M/d/yy", day(2024, 1, 20)},
      {"01/13/2024", "MM/dd/yyyy", day(2024, 1, 13)},
      {"01/13/2024", "dd/MM/yyyy", std::nullopt},
      {"2024-01-05", "yyyy-MM-dd", day(2024, 1, 5)},
      {"2024-01-05 14:30", "yyyy-MM-dd", day(2024, 1, 5)},
      {"2024-01-05T23:30:00.000+01:00", "yyyy-MM-dd", day(2024, 1, 5)},
      {"01/05/2024 2:30 PM", "MM/dd/yyyy", day(2024, 1, 5)},
      {"05.01.2024 23:59:59", "dd.MM.yyyy HH:mm:ss", day(2024, 1, 5)},
      {"05.01.24", "dd.MM.yy", day(2024, 1, 5)},
      {"31.02.2024", "dd.MM.yyyy", std::nullopt},
      {"05.01.2024x", "dd.MM.yyyy", std::nullopt},
      {"05.01.0024", "dd.MM.yyyy", std::nullopt},
      {"", "dd.MM.yyyy", std::nullopt},
      {"20240105", "yyyyMMdd", day(2024, 1, 5)},
      {"5 Jan 2024", "d MMM yyyy", day(2024, 1, 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(readBankDate(c.text, c.pattern), c.day) << c.text << " as " << c.pattern;
}

TEST_F(BankDates, DetectionFindsTheOnePatternOrSaysItIsAmbiguous) {
  DatePatternChoice german = detectDatePattern({"02.01.2024", "31.01.2024"});
  EXPECT_EQ(german.readingAll, std::vector<std::string>{"dd.MM.yyyy"});  // dd.MM.yy reads them alike
  EXPECT_EQ(german.best, "dd.MM.yyyy");
  EXPECT_FALSE(german.ambiguous());

  // "12/01/2023" reads both ways, but 24 cannot be a month, so the second cell rules out
  // dd/MM/yyyy.
  DatePatternChoice american = detectDatePattern({"12/01/2023", "12/24/2023"});
  EXPECT_EQ(american.best, "MM/dd/yyyy");
  EXPECT_FALSE(american.ambiguous());

  // Each cell reads both ways and gives different days: the first is 1 February or 2 January. Both
  // patterns are returned so that the choice can be put to someone.
  DatePatternChoice either = detectDatePattern({"01/02/2024", "03/04/2024"});
  EXPECT_TRUE(either.ambiguous());
  EXPECT_EQ(either.readingAll, (std::vector<std::string>{"dd/MM/yyyy", "MM/dd/yyyy"}));

  // The same day both ways is no question.
  EXPECT_FALSE(detectDatePattern({"05/05/2024"}).ambiguous());

  // One date that only the single-letter pattern reads decides for it.
  EXPECT_EQ(detectDatePattern({"15.01.2024", "5.1.2024"}).readingAll, std::vector<std::string>{"d.M.yyyy"});

  // "soon" reads with no pattern, so readingAll is empty, yet best still names the pattern that
  // reads two of the three cells. It is nullopt only when no cell reads at all, as in the last
  // check.
  DatePatternChoice mostly = detectDatePattern({"2024-01-05", "2024-01-06", "soon"});
  EXPECT_TRUE(mostly.readingAll.empty());
  EXPECT_EQ(mostly.best, "yyyy-MM-dd");
  EXPECT_EQ(detectDatePattern({"soon", "later"}).best, std::nullopt);
}

TEST_F(BankDates, PatternsAreCheckedBeforeUse) {
  EXPECT_TRUE(isUsableDatePattern("dd.MM.yyyy"));
  EXPECT_TRUE(isUsableDatePattern("d 'de' MMMM 'de' yyyy"));
  EXPECT_FALSE(isUsableDatePattern("MM/yyyy"));  // no day
  EXPECT_FALSE(isUsableDatePattern("dd.MM"));    // no year
  // Literal words must stand in quotes, as 'de' does above. A bare b makes the pattern unusable,
  // and so does a quote that is never closed.
  EXPECT_FALSE(isUsableDatePattern("dd.MM.yyyy b"));
  EXPECT_FALSE(isUsableDatePattern("'dd"));
  EXPECT_FALSE(isUsableDatePattern(""));
}

}  // namespace
}  // namespace brellow
