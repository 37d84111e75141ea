/*
 * Reduces texts to a form in which outer white space and letter case no longer matter: " Food" and
 * "food " both become "food". Trimming only narrows the view; lower-casing then makes the copy.
 */
#include "exchange/text_matching.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace brellow {

namespace {

bool isAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// The result points into the caller's buffer and must not outlive it.
std::string_view trimmedText(std::string_view text) {
  if (text.size() > INT32_MAX) return text;  // ICU's offsets are 32 bits; no field is that long
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t begin = 0;
  std::int32_t end = static_cast<std::int32_t>(text.size());
  while (begin < end) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, end, c);
    // ICU hands back a negative value for malformed UTF-8; trimming stops there and the bytes stay
    // in the text.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c = 0;
    // Steps back over a whole code point, so the end never falls inside a multi-byte space such as
    // U+00A0.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string rootLowerCased(std::string_view text) {
  // ASCII needs no trip through UTF-16 and back.
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  if (text.size() > INT32_MAX) return std::string(text);
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string comparableText(std::string_view text) { return rootLowerCased(trimmedText(text)); }

}  // namespace brellow
