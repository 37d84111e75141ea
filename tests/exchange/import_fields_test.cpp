/*
 * Checks the functions that turn single CSV fields into values for the import: type, amount, name
 * length and icon. They need no store or model, so the tests are mostly tables of input and
 * expected result.
 */
#include "exchange/import_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace brellow {
namespace {

TEST(ImportType, ReadWhateverTheCaseAndTheBlanksAround) {
  // An empty or blank type counts as an expense, while an unknown word gives no value. Blanks are
  // dropped only at the ends, a no-break space included.
  const struct {
    const char* text;
    std::optional<std::string> type;
  } cases[] = {
      {"expense", "expense"},      {"Expense", "expense"},     {" expense", "expense"},    {"EXPENSE\t", "expense"},
      {"Income ", "income"},       {"\u00A0income", "income"}, {"Transfer", "transfer"},   {"", "expense"},
      {"  ", "expense"},           {"gift", std::nullopt},     {"expenses", std::nullopt}, {"in come", std::nullopt},
      {"trans fer", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(readImportType(c.text), c.type) << "[" << c.text << "]";
}

TEST(ImportAmount, MinusZeroReadsAsZero) {
  for (const char* text : {"-0", "-0.0", "-0e5", "-1e-400"}) {
    const double amount = readImportAmount(text);
    EXPECT_EQ(amount, 0) << text;
    // Minus zero compares equal to 0, so only the sign bit tells them apart. "-1e-400" gets here
    // by underflow.
    EXPECT_FALSE(std::signbit(amount)) << text;
  }
  EXPECT_EQ(readImportAmount("-3"), -3);
}

TEST(ImportNames, AtMostTwoHundredCharacters) {
  EXPECT_TRUE(isImportableName(std::string(kImportNameLimit, 'a')));
  EXPECT_FALSE(isImportableName(std::string(kImportNameLimit + 1, 'a')));
  std::string accented;
  for (std::size_t i = 0; i < kImportNameLimit; ++i) accented += "é";  // two bytes each
  // These 200 characters take 400 bytes, so a limit counted in bytes would refuse them.
  EXPECT_TRUE(isImportableName(accented));
  EXPECT_FALSE(isImportableName(accented + "🍕"));
  EXPECT_TRUE(isImportableName(""));
}

TEST(ImportIcons, OneEmojiOrNothing) {
  const struct {
    const char* text;
    const char* icon;
  } cases[] = {
      {"🍕", "🍕"}, {" 🍕 ", "🍕"}, {"🏳️‍🌈", "🏳️‍🌈"},
      {"🍕🍕", ""}, {"ab", ""},   {"", ""},
      {"#", ""},  {"=🍕", ""},   {"1️⃣", "1️⃣"},
  };
  for (const auto& c : cases) EXPECT_EQ(readImportIcon(c.text), c.icon) << c.text;
}

}  // namespace
}  // namespace brellow
