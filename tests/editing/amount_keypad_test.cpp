/*
 * Checks an amount keypad that works purely on text. applyKey turns the current text and one key
 * into the next text, amountText produces the starting text from a stored number, and
 * amountFromText reads the typed text back into a number. The decimal separator follows the
 * current locale, which LocaleScope sets for a block; tests without one expect a dot.
 */
#include "editing/amount_keypad.h"

#include <gtest/gtest.h>

#include "platform/locale.h"

namespace brellow {
namespace {

using K = NumKey;

// The keypad keeps no state of its own, so a sequence is each result fed into the next key.
std::string press(std::string text, std::initializer_list<NumKey> keys) {
  for (NumKey k : keys) text = applyKey(text, k);
  return text;
}

TEST(AmountKeypad, KeysOnTheTypedText) {
  struct Case {
    const char* start;
    NumKey key;
    const char* expected;
  };
  // A lone 0 is replaced by the first digit but kept before a separator, and deleting the last
  // character gives 0. At twelve characters both digits and the separator are refused, while
  // delete still works.
  const Case cases[] = {
      {"0", K::delete_, "0"},
      {"0", K::five, "5"},
      {"0", K::zero, "0"},
      {"0", K::separator, "0."},
      {"7", K::delete_, "0"},
      {"1.", K::delete_, "1"},
      {"12.3", K::four, "12.34"},
      {"12.34", K::five, "12.34"},  // a third fraction digit is ignored
      {"12.34", K::separator, "12.34"},
      {"12.3", K::separator, "12.3"},  // a second separator is ignored
      {"12.", K::separator, "12."},
      {"12.", K::zero, "12.0"},
      {"5", K::zero, "50"},
      {"12345678901", K::nine, "123456789019"},  // the twelfth character still goes in
      {"123456789012", K::three, "123456789012"},
      {"123456789012", K::separator, "123456789012"},
      {"123456789012", K::delete_, "12345678901"},
      {"", K::delete_, ""},
      {"", K::four, "4"},
  };
  for (const Case& c : cases) EXPECT_EQ(applyKey(c.start, c.key), c.expected) << c.start;
}

TEST(AmountKeypad, TypingASequence) {
  // Goes 1, 12, 12., 12.3, 12.34; the 5 and the second separator then change nothing.
  EXPECT_EQ(press("0", {K::one, K::two, K::separator, K::three, K::four, K::five, K::separator}), "12.34");
  EXPECT_EQ(press("0", {K::separator, K::zero, K::five}), "0.05");
  // Goes 0.0, 0., 0 and stays at 0: delete never empties a text that was not empty.
  EXPECT_EQ(press("0.05", {K::delete_, K::delete_, K::delete_, K::delete_}), "0");
}

TEST(AmountKeypad, LayoutAndLabels) {
  EXPECT_EQ(kNumPadRows[0][0], K::one);
  EXPECT_EQ(kNumPadRows[3][0], K::separator);
  EXPECT_EQ(kNumPadRows[3][2], K::delete_);
  EXPECT_EQ(keyLabel(K::seven), "7");
  EXPECT_EQ(keyLabel(K::zero), "0");
  EXPECT_EQ(keyLabel(K::separator), ".");
  EXPECT_EQ(keyLabel(K::delete_), "");
}

TEST(AmountKeypad, TheLocalesSeparator) {
  {
    LocaleScope scope("de_DE", "UTC");
    EXPECT_EQ(keyLabel(K::separator), ",");
    EXPECT_EQ(press("0", {K::separator, K::five}), "0,5");
    // The limits on separators and fraction digits must look for the comma here; a search for a
    // dot would let both of these keys through.
    EXPECT_EQ(applyKey("12,5", K::separator), "12,5");
    EXPECT_EQ(applyKey("12,55", K::one), "12,55");
  }
  {
    // A separator of more than one byte still counts as one character.
    LocaleScope scope("ar_EG", "UTC");
    const std::string sep = keyLabel(K::separator);
    // With a one-byte separator the checks below would prove nothing about counting characters.
    ASSERT_GT(sep.size(), 1u);
    // Removing a single byte would leave half a character behind.
    EXPECT_EQ(applyKey("1" + sep, K::delete_), "1");
    EXPECT_EQ(press("0", {K::separator, K::two, K::five, K::five}), "0" + sep + "25");
    // Eight digits, the separator and two digits make eleven characters, below the limit of
    // twelve, so it is the third fraction digit that is refused.
    EXPECT_EQ(applyKey("12345678" + sep + "12", K::one), "12345678" + sep + "12");
  }
}

TEST(AmountKeypad, DisplayTextPlacesTheSymbolAsTheLocaleDoes) {
  // The typed digits are shown as they stand: 12.5 is not padded to 12.50.
  EXPECT_EQ(amountDisplayText("12.5", nullptr), "$12.5");  // no currency: US dollars
  auto eur = Currency::create();
  eur->setCode("EUR");
  LocaleScope scope("de_DE", "UTC");
  // A no-break space stands between amount and symbol, so an ordinary space in the expected text
  // would fail.
  EXPECT_EQ(amountDisplayText("12,5", eur.get()), "12,5\u00A0€");
}

TEST(AmountText, StoredAmountAsTheKeypadEditsIt) {
  struct Case {
    double amount;
    const char* locale;
    const char* expected;
  };
  // At most two fraction digits are written, rounded, and trailing zeros are dropped: 8.88888
  // gives 8.89, 12 stays 12.
  const Case cases[] = {
      {0, "en_US", "0"},           {12.5, "en_US", "12.5"},
      {12, "en_US", "12"},         {1234567.25, "en_US", "1234567.25"},  // no grouping
      {0.1, "en_US", "0.1"},       {8.88888, "en_US", "8.89"},
      {1234.5, "de_DE", "1234,5"}, {1234.5, "fr_FR", "1234,5"},
  };
  for (const Case& c : cases) {
    LocaleScope scope(c.locale, "UTC");
    EXPECT_EQ(amountText(c.amount), c.expected) << c.amount << " " << c.locale;
  }
}

TEST(AmountText, ReadingTypedText) {
  struct Case {
    const char* text;
    double expected;
  };
  // Comma and dot both work as the decimal separator, but the whole text must be one plain number.
  // A sign, a space, a letter or a second separator makes the result 0 and not a partial value
  // such as 12 for "12a".
  const Case cases[] = {
      {"12,5", 12.5}, {"12.5", 12.5}, {"0", 0},     {"7.", 7},  {".5", 0.5}, {"abc", 0},
      {"", 0},        {"1.2.3", 0},   {"1 234", 0}, {"12a", 0}, {"-5", 0},   {"1,234.5", 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(amountFromText(c.text), c.expected) << c.text;

  LocaleScope scope("de_DE", "UTC");
  EXPECT_DOUBLE_EQ(amountFromText("12,5"), 12.5);
  EXPECT_DOUBLE_EQ(amountFromText("12.5"), 12.5);
}

TEST(AmountText, RoundTripsInALocaleWithItsOwnDigitsAndSeparator) {
  // Arabic (Egypt) writes "١٢٫٥": the keypad's text must read back, or an untouched amount
  // would save as 0.
  LocaleScope scope("ar_EG", "UTC");
  const std::string text = amountText(12.5);
  // The digits stay Western and only the separator is the locale's.
  EXPECT_EQ(text, "12" + keyLabel(NumKey::separator) + "5");
  EXPECT_DOUBLE_EQ(amountFromText(text), 12.5);
  // The same number in Arabic-Indic digits is read too.
  EXPECT_DOUBLE_EQ(amountFromText("\u0661\u0662\u066B\u0665"), 12.5);
}

}  // namespace
}  // namespace brellow
