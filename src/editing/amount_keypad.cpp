/*
 * Keeps the typed amount as plain text that each key press maps to a new text, and converts
 * between that text and a stored number. The caller holds the text: amountText gives the starting
 * text, applyKey turns it into the next one, amountDisplayText lays it out for show and
 * amountFromText reads it back. Nothing is remembered between calls. The decimal separator is
 * looked up on each call, so the text passed to applyKey must use the separator of the current
 * locale.
 */
#include "editing/amount_keypad.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

#include "core/money.h"
#include "editing/input_rules.h"
#include "platform/decimal_text.h"
#include "platform/number_format.h"
#include "platform/utf8.h"

namespace brellow {
namespace {

// The same limits as the amount rule that front ends without the keypad apply.
constexpr std::size_t kMaxCharacters = kMaxAmountCharacters;
constexpr std::size_t kMaxFractionDigits = kMaxAmountFractionDigits;

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that begins the last character,
// so a separator of several bytes is erased whole. An empty text gives 0.
std::size_t lastCharacterStart(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0) {
    --at;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) break;
  }
  return at;
}

bool isDigitKey(NumKey key) { return key != NumKey::separator && key != NumKey::delete_; }

// The separator and delete keys also come out as '0', so callers rule them out first.
char digitOf(NumKey key) {
  switch (key) {
    case NumKey::one:
      return '1';
    case NumKey::two:
      return '2';
    case NumKey::three:
      return '3';
    case NumKey::four:
      return '4';
    case NumKey::five:
      return '5';
    case NumKey::six:
      return '6';
    case NumKey::seven:
      return '7';
    case NumKey::eight:
      return '8';
    case NumKey::nine:
      return '9';
    default:
      return '0';
  }
}

// Calls `fn(codePoint, bytes)` for each character; an invalid byte comes as a negative code point.
template <class Fn>
void forEachCharacter(std::string_view text, Fn fn) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // U8_NEXT moves `i` past at least one byte even when the bytes are malformed, so the loop
    // ends.
    U8_NEXT(bytes, i, length, c);
    fn(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
}

}  // namespace

std::string keyLabel(NumKey key) {
  if (key == NumKey::delete_) return {};
  if (key == NumKey::separator) return decimalSeparator();
  return std::string(1, digitOf(key));
}

std::string applyKey(std::string_view typed, NumKey key) {
  std::string text(typed);
  // Delete comes before the length check, so a full text can still be shortened. "12" becomes "1"
  // and "5" becomes "0"; an empty text stays empty.
  if (key == NumKey::delete_) {
    const std::size_t count = characterCount(text);
    if (count >= 2)
      text.erase(lastCharacterStart(text));
    else if (count == 1 && text != "0")
      text = "0";
    return text;
  }
  // A digit replaces a lone "0", so 0 then 5 gives "5" and not "05". The separator falls through
  // and is appended to the zero.
  if (text == "0" && isDigitKey(key)) return std::string(1, digitOf(key));
  // The separator counts towards the limit as one character.
  if (characterCount(text) >= kMaxCharacters) return text;

  const std::string separator = decimalSeparator();
  const auto at = text.find(separator);
  if (at == std::string::npos) return text + keyLabel(key);
  // With a separator present, a second one is ignored, and so is a digit once the fraction is
  // full.
  const std::size_t fraction = characterCount(std::string_view(text).substr(at + separator.size()));
  if (fraction < kMaxFractionDigits && isDigitKey(key)) text += digitOf(key);
  return text;
}

std::string amountDisplayText(std::string_view typed, const Currency* currency) {
  return amountEntryText(typed, currency);
}

std::string amountText(double amount) {
  if (amount == 0) return "0";
  const std::string formatted = formatDecimal(amount, 0, 2, /*grouping=*/false);
  // The keypad types ASCII digits; a locale with digits of its own must not leave text that
  // no longer reads back. Direction marks are dropped for the same reason.
  std::string out;
  out.reserve(formatted.size());
  forEachCharacter(formatted, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && u_isdigit(c))
      out += static_cast<char>('0' + u_charDigitValue(c));
    else if (c >= 0 && u_charType(c) == U_FORMAT_CHAR)
      return;
    else
      out.append(bytes);
  });
  return out;
}

double amountFromText(std::string_view typed) {
  const std::string separator = decimalSeparator();
  std::string plain;
  plain.reserve(typed.size());
  bool readable = true;
  forEachCharacter(typed, [&](UChar32 c, std::string_view bytes) {
    if (!readable) return;
    if (c >= 0 && u_isdigit(c))
      plain += static_cast<char>('0' + u_charDigitValue(c));
    else if (c == ',' || c == '.' || bytes == separator)
      plain += '.';
    else
      readable = false;
  });
  if (!readable || plain.empty()) return 0;
  double value = 0;
  const char* end = plain.data() + plain.size();
  // Two marks pass the loop above, but parsing "1.2.3" stops at the second point, short of `end`,
  // and the result is 0.
  const auto [stop, error] = decimalFromChars(plain.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return 0;
  return value;
}

}  // namespace brellow
