/*
 * Reads single cells of an import file into values and leaves it to the caller to skip a row when
 * one does not read. Amounts go through a strict reader of plain numbers first and fall back to
 * the locale's reading. Dates are cut to the start of their day, so that they compare equal
 * whatever the hour. Apart from one locale handle, nothing is kept between calls.
 */
#include "exchange/import_fields.h"

#include <locale.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/money.h"
#include "editing/emoji_icon.h"
#include "exchange/csv_format.h"
#include "exchange/text_matching.h"
#include "platform/calendar.h"
#include "platform/date_text.h"
#include "platform/decimal_text.h"

namespace brellow {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 when `at` is the end of the text, so "5." simply has no fraction digits.
std::size_t digitsFrom(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && isDigit(text[at + n])) ++n;
  return n;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A number as the "C" convention writes it: sign, digits with an optional "." part, optional
// exponent; or the words for infinity and not-a-number. None for any other text.
std::optional<double> plainNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    // The sign goes back on at the end. A second one, as in "--5", then finds no digits and gives
    // none.
    text.remove_prefix(1);
  }
  if (equalsIgnoringAsciiCase(text, "inf") || equalsIgnoringAsciiCase(text, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (equalsIgnoringAsciiCase(text, "nan")) return std::nan("");

  // The shape is checked before converting: in "12.5e-3" `at` goes 2, 4, 7, the whole length, with
  // 3 mantissa digits.
  std::size_t at = digitsFrom(text, 0);
  std::size_t mantissaDigits = at;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = digitsFrom(text, at + 1);
    mantissaDigits += fraction;
    at += 1 + fraction;
  }
  // "5." and ".5" have a digit and pass; "." and empty text do not.
  if (mantissaDigits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    const std::size_t digits = digitsFrom(text, exponent);
    if (digits == 0) return std::nullopt;
    at = exponent + digits;
  }
  // "1,234" stops at the comma and is left to the locale's reading.
  if (at != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] = decimalFromChars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large gives infinity and too small gives zero, as strtod says in the "C" locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a closing zero byte, which a view does not promise.
    const std::string copy(text);
    value = cLocale ? strtod_l(copy.c_str(), nullptr, cLocale) : 0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

double readImportAmount(std::string_view text) {
  const std::string_view trimmed = trimmedText(text);
  const std::optional<double> plain = plainNumber(trimmed);
  const double value = plain ? *plain : parseAmount(trimmed);
  // -0 equals 0 and leaves as plain 0; NaN equals nothing and passes through for the caller to
  // refuse.
  return value == 0 ? 0 : value;
}

std::optional<std::string> readImportType(std::string_view text) {
  // " Income " becomes "income"; the lower-case word is what later comparisons with "expense" rely
  // on.
  std::string type = rootLowerCased(trimmedText(text));
  if (type.empty()) return "expense";
  if (type == "expense" || type == "income" || type == "transfer") return type;
  return std::nullopt;
}

bool isImportableName(std::string_view name) {
  // Every byte that starts a code point counts once; the reader has refused ill-formed text.
  std::size_t characters = 0;
  // "é" is two bytes but counts once, as its second is a trail byte. Counting stops at the first
  // character over the limit.
  for (char c : name)
    if (!U8_IS_TRAIL(static_cast<std::uint8_t>(c)) && ++characters > kImportNameLimit) return false;
  return true;
}

std::string readImportIcon(std::string_view text) {
  const std::string_view trimmed = trimmedText(text);
  return isOneEmoji(trimmed) ? std::string(trimmed) : std::string();
}

std::optional<Date> readImportDate(std::string_view text) {
  const std::optional<Date> parsed = parsePattern(trimmedText(text), kCsvDatePattern);
  if (!parsed) return std::nullopt;
  return startOfDay(*parsed);
}

}  // namespace brellow
