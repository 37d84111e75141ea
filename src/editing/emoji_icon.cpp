#include "editing/emoji_icon.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace brellow {
namespace {

// Scalars up to here with the Emoji property are mostly text symbols (digits, "#", "©"), which
// count only when a sequence makes them emoji.
constexpr UChar32 kLastTextSymbol = 0x238C;

struct LastCharacter {
  icu::UnicodeString text;
  int count = 0;  // characters (grapheme clusters) in the whole text
};

LastCharacter lastCharacter(std::string_view utf8) {
  const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) return {};
  characters->setText(text);
  LastCharacter last;
  int32_t lastStart = 0;
  int32_t start = characters->first();
  for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; start = end, end = characters->next()) {
    ++last.count;
    lastStart = start;
  }
  last.text = icu::UnicodeString(text, lastStart);  // a copy: `text` goes with this call
  return last;
}

bool isEmojiCharacter(const icu::UnicodeString& character) {
  if (character.isEmpty()) return false;
  const UChar32 first = character.char32At(0);
  if (!u_hasBinaryProperty(first, UCHAR_EMOJI)) return false;
  return first > kLastTextSymbol || character.countChar32() > 1;
}

}  // namespace

std::string keptEmoji(std::string_view typed, const std::string& current) {
  if (typed.empty() || typed == current) return current;
  const LastCharacter last = lastCharacter(typed);
  if (!isEmojiCharacter(last.text)) return current;
  std::string out;
  last.text.toUTF8String(out);
  return out;
}

bool isOneEmoji(std::string_view text) {
  const LastCharacter last = lastCharacter(text);
  return last.count == 1 && isEmojiCharacter(last.text);
}

}  // namespace brellow
