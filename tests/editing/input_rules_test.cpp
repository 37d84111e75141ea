/*
 * Checks the input rules, which return std::nullopt for an accepted value and a message for a
 * refused one. The text rules run through expectAnswers, which takes a rule and a table of texts
 * and compares each answer with the expected refusal. Dates and transfer accounts are not text, so
 * those tests walk tables of their own. The date and amount tests set up a LocaleScope before
 * calling a rule, because the time zone decides where a year begins and the locale decides which
 * decimal separators count.
 */
#include "editing/input_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "platform/locale.h"

namespace brellow {
namespace {

using ::testing::HasSubstr;

// The count is of pieces, not bytes: a two-byte piece repeated 200 times gives 400 bytes. The
// limit tests depend on that difference.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A rule's answer: accepted, or refused with a message that says why.
struct TextCase {
  // Owned text, since some rows are built from temporaries such as the result of repeated().
  std::string text;
  const char* refusal;  // nullptr: accepted
};

// The rule is called with the text alone, so a rule that takes further arguments, even defaulted
// ones, has to be wrapped in a lambda.
void expectAnswers(const std::function<InputError(std::string_view)>& rule, const std::vector<TextCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size() < 40 ? c.text : c.text.substr(0, 40) + "...");
    const InputError error = rule(c.text);
    if (!c.refusal) {
      EXPECT_EQ(error, std::nullopt);
    } else {
      // Guards the dereference below. A failure here returns from this function, so the remaining
      // rows of the table are not run.
      ASSERT_TRUE(error.has_value());
      EXPECT_THAT(*error, HasSubstr(c.refusal));
      EXPECT_EQ(error->find('\n'), std::string::npos);
    }
  }
}

TEST(InputRules, TextMustBeUtf8) {
  // The second argument is the name the message starts with. A lone E9 byte opens a three-byte
  // sequence that never follows, so it is not UTF-8, while empty text is.
  expectAnswers([](std::string_view t) { return textError(t, "--note"); },
                {{"caf\xC3\xA9", nullptr}, {"", nullptr}, {"caf\xE9", "--note is not valid UTF-8"}});
}

TEST(InputRules, Names) {
  // The limit is pinned from both sides: 200 two-byte characters (400 bytes) pass, but 201
  // one-byte characters fail. A rule that counted bytes would refuse the first.
  expectAnswers(nameError, {
                               {"Cash", nullptr},
                               {repeated("\xC3\xA9", 200), nullptr},  // characters, not bytes
                               {repeated("a", 201), "at most 200 characters"},
                               {"", "cannot be empty"},
                               {"caf\xE9", "not valid UTF-8"},
                           });
}

TEST(InputRules, Notes) {
  // Unlike a name, a note may be empty. The 1000 four-byte emoji take 4000 bytes and still fit, so
  // this limit counts characters too.
  expectAnswers(noteError, {
                               {"", nullptr},
                               {repeated("\xF0\x9F\x8D\x95", 1000), nullptr},
                               {repeated("a", 1001), "at most 1000 characters"},
                               {"caf\xE9", "not valid UTF-8"},
                           });
}

TEST(InputRules, Icons) {
  // The keycap is three code points in seven bytes (the digit, U+FE0F and U+20E3) yet counts as
  // one emoji, so counting code points would refuse it. The cut emoji has to be reported as bad
  // UTF-8, not as a wrong number of emoji.
  expectAnswers(iconError, {
                               {"\xF0\x9F\x8D\x95", nullptr},           // 🍕
                               {"1\xEF\xB8\x8F\xE2\x83\xA3", nullptr},  // keycap 1
                               {"a", "one emoji"},
                               {"\xF0\x9F\x8D\x95\xF0\x9F\x8D\x95", "one emoji"},
                               {"", "one emoji"},
                               {"\xF0\x9F\x8D", "not valid UTF-8"},  // a cut emoji
                           });
}

TEST(InputRules, DatesFrom1900To2200) {
  // The range is meant in local time, and Berlin shows it: midnight of 1 January 1900 there is
  // 23:00 on 31 December 1899 in UTC, yet it is accepted. Midnight of 1 January 2201 is still 2200
  // in UTC, yet it is refused.
  LocaleScope scope("en_US", "Europe/Berlin");
  const struct {
    int year, month, day, hour, minute;
    bool accepted;
  } cases[] = {
      {1900, 1, 1, 0, 0, true},      {2200, 12, 31, 23, 59, true}, {2026, 3, 1, 12, 0, true},
      {1899, 12, 31, 23, 59, false}, {2201, 1, 1, 0, 0, false},    {0, 1, 1, 0, 0, false},
  };
  for (const auto& c : cases) {
    const auto date = localDate(c.year, c.month, c.day, c.hour, c.minute);
    ASSERT_TRUE(date) << c.year;
    // The yes/no check and the message rule have to agree on every row, or a date could be refused
    // without a reason.
    EXPECT_EQ(isDateInAcceptedRange(*date), c.accepted) << c.year;
    EXPECT_EQ(dateError(*date).has_value(), !c.accepted) << c.year;
  }
  // value_or turns a missing error into an empty string, which fails the match instead of
  // throwing.
  EXPECT_THAT(dateError(*localDate(1850, 6, 1)).value_or(""), HasSubstr("1900 to 2200"));
}

TEST(InputRules, AmountTextIsWhatTheKeypadTypes) {
  LocaleScope scope("en_US", "UTC");
  const char* form = "at most one decimal mark";
  // A comma is a decimal mark even under en_US, so "1,234" is refused for its three decimals and
  // not read as 1234. The mark counts towards the length: "123456789.12" is exactly 12 characters.
  expectAnswers([](std::string_view t) { return amountTextError(t); },
                {
                    {"12", nullptr},
                    {"12,5", nullptr},
                    {"12.55", nullptr},
                    {"0", nullptr},  // zero is the caller's business
                    {"12.", nullptr},
                    {"123456789012", nullptr},
                    {"123456789.12", nullptr},
                    {"1234567890123", "at most 12 characters"},
                    {"12300000000000000000000", "at most 12 characters"},  // would be stored as 1.23e+22
                    {"1.234", "at most 2 digits after the decimal mark"},
                    {"1,234", "at most 2 digits after the decimal mark"},
                    {"", form},
                    {".", form},
                    {"abc", form},
                    {"1.2.3", form},
                    {"1,000.5", form},
                    {"1e3", form},
                    {" 5", form},
                    {"-5", form},
                    {"\xD9\xA1\xD9\xA2", form},  // Arabic-Indic digits: the keypad types ASCII ones
                    {"12\xD9\xAB"
                     "5",
                     form},  // Arabic decimal separator outside its locale
                    {"caf\xE9", form},
                });
}

TEST(InputRules, BalancesMayStartWithAMinus) {
  LocaleScope scope("en_US", "UTC");
  // The second argument permits one leading minus. It stays outside the length limit, so
  // "-123456789012" passes with 13 characters.
  expectAnswers([](std::string_view t) { return amountTextError(t, true); },
                {
                    {"-12,5", nullptr},
                    {"12.5", nullptr},
                    {"-123456789012", nullptr},  // the sign is not one of the twelve
                    {"-", "may start with -"},
                    {"--5", "may start with -"},
                    {"5-", "may start with -"},
                    {"-1.234", "at most 2 digits"},
                });
}

TEST(InputRules, AmountTextTakesTheLocalesOwnSeparator) {
  const std::string arabic = "\xD9\xAB";  // U+066B, written by ar_EG
  LocaleScope scope("ar_EG", "UTC");
  // The same separator that en_US refuses is accepted here, and the point still works beside it.
  // It is one character in two bytes. With nine digits before it and three after, the text is 13
  // characters long, and the answer must still be the one about decimals, so that check comes
  // before the length check.
  expectAnswers([](std::string_view t) { return amountTextError(t); },
                {
                    {"12" + arabic + "5", nullptr},
                    {"12345678" + arabic + "12", nullptr},
                    {"12.5", nullptr},
                    {"12" + arabic + "555", "at most 2 digits"},
                    {"1" + arabic + "2.3", "at most one decimal mark"},
                    {"123456789" + arabic + "123", "at most 2 digits"},
                    {"1234567890" + arabic + "12", "at most 12 characters"},
                });
}

TEST(InputRules, TransferAccounts) {
  const Uuid bank = Uuid::random(), cash = Uuid::random();
  EXPECT_EQ(transferAccountsError(bank, cash), std::nullopt);
  // With both accounts missing, the source is the one reported.
  const struct {
    std::optional<Uuid> source;
    std::optional<Uuid> destination;
    const char* refusal;
  } cases[] = {
      {std::nullopt, cash, "needs a source account"},
      {bank, std::nullopt, "needs a destination account"},
      {std::nullopt, std::nullopt, "needs a source account"},
      {cash, cash, "two different accounts"},
  };
  for (const auto& c : cases) {
    const InputError error = transferAccountsError(c.source, c.destination);
    ASSERT_TRUE(error.has_value()) << c.refusal;
    EXPECT_THAT(*error, HasSubstr(c.refusal));
  }
}

}  // namespace
}  // namespace brellow
