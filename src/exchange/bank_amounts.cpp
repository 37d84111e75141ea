/*
 * Turns the text of an amount cell into a double in two stages: what stands around the number is
 * peeled off while its sign is noted, then the digits are copied into a plain string with a point,
 * which decimalFromChars converts. The group check during the copy is what makes the decimal mark
 * matter: "1.234" reads as 1234 with a decimal comma and as 1.234 with a point. detectDecimalMark
 * builds on that by trial, reading each filled cell with both marks and comparing how many
 * succeed.
 */
#include "exchange/bank_amounts.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <string>

#include "exchange/text_matching.h"
#include "platform/decimal_text.h"
#include "platform/number_format.h"

namespace brellow {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The code point at `at` and its length in bytes; a negative code point for bad UTF-8.
UChar32 codePointAt(std::string_view text, std::size_t at, std::int32_t& length) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t i = static_cast<std::int32_t>(at);
  UChar32 c = 0;
  U8_NEXT(bytes, i, static_cast<std::int32_t>(text.size()), c);
  length = i - static_cast<std::int32_t>(at);
  return c;
}

// The mirror of codePointAt: steps back from `end`, so a symbol of several bytes such as the euro
// sign comes off the end whole.
UChar32 codePointBefore(std::string_view text, std::size_t end, std::int32_t& length) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t i = static_cast<std::int32_t>(end);
  UChar32 c = 0;
  U8_PREV(bytes, 0, i, c);
  length = static_cast<std::int32_t>(end) - i;
  return c;
}

bool isMinus(UChar32 c) { return c == '-' || c == 0x2212; }
// The test for c >= 0 keeps the negative value of bad UTF-8 out of the ICU lookup. Such bytes then
// stay in the text and the amount is refused.
bool isSpace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }
bool isCurrencySymbol(UChar32 c) { return c >= 0 && u_charType(c) == U_CURRENCY_SYMBOL; }

// Grouping marks: the other of point and comma, spaces (plain, no-break, narrow no-break) and
// apostrophes (straight and typographic).
bool isGroupMark(std::string_view text, std::size_t at, char decimalMark, std::size_t& length) {
  const char c = text[at];
  if ((c == '.' || c == ',') && c != decimalMark) {
    length = 1;
    return true;
  }
  if (c == ' ' || c == '\'') {
    length = 1;
    return true;
  }
  // These marks take two or three bytes in UTF-8, so they are compared as byte sequences and
  // `length` tells the caller how far to step.
  for (std::string_view mark : {"\u00A0", "\u202F", "\u2019"}) {
    if (text.substr(at, mark.size()) == mark) {
      length = mark.size();
      return true;
    }
  }
  return false;
}

// A three-letter code in capitals at the start or end of `text`, with nothing but white space
// between it and the number.
std::size_t leadingCode(std::string_view text) {
  // A fourth capital means a longer word, which is left in place and makes the amount unreadable.
  // The size test comes first so that text[3] is not read from a text of three letters.
  if (text.size() >= 3 && isUpper(text[0]) && isUpper(text[1]) && isUpper(text[2]) &&
      (text.size() == 3 || !isUpper(text[3])))
    return 3;
  return 0;
}
std::size_t trailingCode(std::string_view text) {
  const std::size_t n = text.size();
  if (n >= 3 && isUpper(text[n - 1]) && isUpper(text[n - 2]) && isUpper(text[n - 3]) &&
      (n == 3 || !isUpper(text[n - 4])))
    return 3;
  return 0;
}

// Takes off what may stand beside the number: white space, signs, currency symbols and codes.
// False for anything else there.
bool stripAround(std::string_view& text, bool& negative) {
  // Goes round until a pass takes nothing off, since the marks come in any order: "-12,50 €" loses
  // the minus and the euro sign in one pass and the space before the sign in the next.
  bool changed = true;
  while (changed && !text.empty()) {
    changed = false;
    std::int32_t length = 0;
    const UChar32 first = codePointAt(text, 0, length);
    if (isSpace(first) || isCurrencySymbol(first) || first == '+' || isMinus(first)) {
      if (isMinus(first)) negative = !negative;
      text.remove_prefix(static_cast<std::size_t>(length));
      changed = true;
    } else if (const std::size_t code = leadingCode(text)) {
      text.remove_prefix(code);
      changed = true;
    }
    if (text.empty()) break;
    const UChar32 last = codePointBefore(text, text.size(), length);
    if (isSpace(last) || isCurrencySymbol(last) || last == '+' || isMinus(last)) {
      if (isMinus(last)) negative = !negative;
      text.remove_suffix(static_cast<std::size_t>(length));
      changed = true;
    } else if (const std::size_t code = trailingCode(text)) {
      text.remove_suffix(code);
      changed = true;
    }
  }
  return !text.empty();
}

}  // namespace

std::optional<double> readBankAmount(std::string_view text, char decimalMark) {
  text = trimmedText(text);
  bool negative = false;
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    negative = true;
    text = trimmedText(text.substr(1, text.size() - 2));
  }
  // stripAround comes first because it returns false for empty text, which front() must not see. A
  // leading decimal mark is allowed, so ".50" reads as 0.5.
  if (!stripAround(text, negative) || (!isDigit(text.front()) && text.front() != decimalMark)) return std::nullopt;

  // Digits in groups: the first of one to three digits, every later one of exactly three.
  std::string plain;
  plain.reserve(text.size() + 1);
  if (negative) plain += '-';
  std::size_t at = 0;
  std::size_t groupDigits = 0;
  bool grouped = false;
  while (at < text.size() && text[at] != decimalMark) {
    std::size_t markLength = 0;
    if (isDigit(text[at])) {
      plain += text[at++];
      ++groupDigits;
    } else if (isGroupMark(text, at, decimalMark, markLength)) {
      // Checks the group that this mark closes. "1234.567" with a decimal comma fails here, as its
      // first group has four digits; a later group must have exactly three.
      if (groupDigits == 0 || (grouped ? groupDigits != 3 : groupDigits > 3)) return std::nullopt;
      grouped = true;
      groupDigits = 0;
      at += markLength;
    } else {
      return std::nullopt;
    }
  }
  // The last group has no mark after it to trigger the check above, so it is checked here: "12,50"
  // with a decimal point ends in a group of two and is refused.
  if (grouped && groupDigits != 3) return std::nullopt;
  if (at < text.size()) {
    ++at;  // the decimal mark
    plain += '.';
    const std::size_t fraction = at;
    while (at < text.size() && isDigit(text[at])) plain += text[at++];
    // Digits must follow the decimal mark and run to the end, which refuses "12." as well as a
    // second mark or a group mark in the fraction.
    if (at != text.size() || at == fraction) return std::nullopt;
  }
  if (plain == "-" || plain == "." || plain == "-.") return std::nullopt;

  double value = 0;
  const char* begin = plain.data();
  const auto [end, error] = decimalFromChars(begin, begin + plain.size(), value);
  if (error != std::errc() || end != begin + plain.size()) return std::nullopt;
  // Turns the negative zero that "-0.00" gives into plain zero.
  return value == 0 ? 0 : value;
}

char localeDecimalMark() { return decimalSeparator() == "," ? ',' : '.'; }

char detectDecimalMark(const std::vector<std::string_view>& cells, char fallback) {
  std::size_t filled = 0, points = 0, commas = 0;
  for (std::string_view cell : cells) {
    if (trimmedText(cell).empty()) continue;
    ++filled;
    if (readBankAmount(cell, '.')) ++points;
    if (readBankAmount(cell, ',')) ++commas;
  }
  // With no filled cells both counts equal zero, so both marks count as reading all and the
  // fallback is returned. "12,50" next to "1.234" gives the comma, since the point fails on the
  // first.
  const bool pointReadsAll = points == filled;
  const bool commaReadsAll = commas == filled;
  if (pointReadsAll != commaReadsAll) return pointReadsAll ? '.' : ',';
  if (pointReadsAll || points == commas) return fallback;
  return points > commas ? '.' : ',';
}

}  // namespace brellow
