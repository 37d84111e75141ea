/*
 * Builds the single field texts of the exchange file. The functions share no state: some return a
 * finished text, while appendCsvField adds to a line and leaves the commas between fields to its
 * caller. A cell that needs the formula guard must get it before the quoting, so that the added
 * mark lands inside the quotes.
 */
#include "exchange/csv_format.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

#include "platform/decimal_text.h"

namespace brellow {

std::string csvAmountText(double amount) {
  char buffer[64];
  const double magnitude = std::fabs(amount);
  // Plain decimals between 1e-4 and 2^53, where every whole number is still exact; beyond
  // that the exponent form is shorter and says the same.
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0) || !std::isfinite(amount);
  const auto format = plain ? std::chars_format::fixed : std::chars_format::scientific;
  const auto [end, error] = decimalToChars(buffer, buffer + sizeof buffer, amount, format);
  std::string text(buffer, error == std::errc() ? end : buffer);
  // Fixed form leaves out the point for whole numbers. 1e16 lies above the plain range and stays
  // "1e+16"; infinities and NaN take fixed form but get no suffix.
  if (plain && std::isfinite(amount) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

void appendCsvField(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\n\r") == std::string_view::npos) {
    line += field;
    return;
  }
  line += '"';
  for (char c : field) {
    // Doubling keeps an inner quote from ending the field: 5" disc is written as "5"" disc".
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

bool startsLikeFormula(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

std::string formulaSafeCell(std::string_view cell) {
  if (!startsLikeFormula(cell)) return std::string(cell);
  return "'" + std::string(cell);
}

std::string capitalizedWords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool wordStart = true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {  // not UTF-8: keep the byte, it ends any word
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      wordStart = true;
      continue;
    }
    // Digits and apostrophes are not letters, so the letter after them starts a word: "2nd" gives
    // "2Nd".
    const bool letter = u_isalpha(c);
    const UChar32 mapped = letter ? (wordStart ? u_toupper(c) : u_tolower(c)) : c;
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, mapped);  // a valid code point always fits
    out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
    wordStart = !letter;
  }
  return out;
}

// A category wins even when the entry has a type of its own. With neither, CategoryType::other
// goes into shownKind, which settles the word.
std::string_view csvTypeText(const Category* category, std::optional<std::string_view> ownType) {
  if (category) return category->type();
  const CategoryType own = ownType ? categoryTypeFromWord(*ownType) : CategoryType::other;
  return word(shownKind({std::nullopt, false, own}));
}

}  // namespace brellow
