#include "editing/emoji_icon.h"

#include <gtest/gtest.h>

namespace brellow {
namespace {

struct TypedCase {
  const char* typed;
  const char* current;
  const char* kept;
};

class EmojiTypingTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(EmojiTypingTest, KeepsTheLastEmojiTyped) {
  const auto& c = GetParam();
  EXPECT_EQ(keptEmoji(c.typed, c.current), c.kept) << c.typed;
}

INSTANTIATE_TEST_SUITE_P(Typing, EmojiTypingTest,
                         ::testing::Values(TypedCase{"a", "🥑", "🥑"},           // letters are ignored
                                           TypedCase{"🥑🍕", "🥑", "🍕"},       // the last emoji wins
                                           TypedCase{"🍕a", "🥑", "🥑"},          // only the last character counts
                                           TypedCase{"1️⃣", "🥑", "1️⃣"},  // a keycap is a sequence
                                           TypedCase{"1", "🥑", "🥑"},           // the bare digit is not
                                           TypedCase{"©", "🥑", "🥑"},           // a text symbol below U+238C
                                           TypedCase{"©️", "🥑", "©️"},  // ... made an emoji by the selector
                                           TypedCase{"☕", "🥑", "☕"},          // U+2615, a single scalar above U+238C
                                           TypedCase{"👨‍👩‍👧", "🥑",
                                                     "👨‍👩‍👧"},          // a joined family is one character
                                           TypedCase{"🇺🇦", "🥑", "🇺🇦"},            // a flag is one character
                                           TypedCase{"", "🥑", "🥑"},            //
                                           TypedCase{"\xff\xfe", "🥑", "🥑"}));  // broken UTF-8 reads as no emoji

TEST(EmojiIconTest, OneEmojiIsExactlyOneCharacterTheRuleTakes) {
  for (const char* yes : {"🪧", "☕", "1️⃣", "👨‍👩‍👧", "🍽️"}) EXPECT_TRUE(isOneEmoji(yes)) << yes;
  for (const char* no : {"", "a", "1", "©", "🥑🍕", "🍕 ", " 🍕", "ab"}) EXPECT_FALSE(isOneEmoji(no)) << no;
}

}  // namespace
}  // namespace brellow
