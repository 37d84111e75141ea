/*
 * Reads and writes doubles as decimal text with the result types of from_chars and to_chars, using
 * strtod and snprintf underneath. Reading scans the characters first, so the accepted syntax and
 * the end pointer are settled before strtod sees a copy of just that part. Writing finds the
 * shortest digits that read back as the same value, lays them out as fixed or scientific text, and
 * copies the text out only when it fits whole.
 */
#include "platform/portable_decimal.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace brellow::portable {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `word` must be lower case: setting bit 0x20 turns 'I' into 'i', so "INF" and "inf" both match.
// Input that ends before the word does is no match.
bool startsWithWord(const char* p, const char* last, const char* word) {
  for (; *word; ++word, ++p)
    if (p == last || (*p | 0x20) != *word) return false;
  return true;
}

// The digits of the shortest decimal that reads back as `value` (finite, positive), and the
// power of ten of the first: 0.0125 is "125" and -2.
struct Shortest {
  std::string digits;
  int exponent = 0;
};

Shortest shortestDigits(double value) {
  char text[40];
  // Precision 16 gives seventeen significant digits, enough to identify any double, so the last
  // try reads back exactly. For 0.0125, one and two digits fail and "1.25e-02" is the first match.
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  Shortest out;
  const char* e = std::strchr(text, 'e');
  for (const char* p = text; p != e; ++p)
    if (isDigit(*p)) out.digits += *p;
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  out.exponent = std::atoi(e + 1);
  return out;
}

std::string fixedText(double value, const Shortest& s) {
  const int count = static_cast<int>(s.digits.size());
  if (s.exponent >= count - 1) {
    // No fraction: of the texts of that length, the one nearest the value is its exact integer.
    char text[400];
    // 1e23 comes out as "99999999999999991611392", not as a 1 with zeros. The largest double has
    // 309 digits, so the buffer holds it.
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  // "125" with exponent 1 splits after two digits into "12.5"; with exponent -2, the line below
  // puts one zero after the point for "0.0125".
  if (s.exponent >= 0) return s.digits.substr(0, s.exponent + 1) + "." + s.digits.substr(s.exponent + 1);
  return "0." + std::string(static_cast<std::size_t>(-s.exponent - 1), '0') + s.digits;
}

std::string scientificText(const Shortest& s) {
  std::string out = s.digits.substr(0, 1);
  if (s.digits.size() > 1) out += "." + s.digits.substr(1);
  char exponent[16];
  // The exponent has at least two digits: "1.25e-02", but "1e+100".
  std::snprintf(exponent, sizeof exponent, "e%c%02d", s.exponent < 0 ? '-' : '+', std::abs(s.exponent));
  return out + exponent;
}

std::to_chars_result put(char* first, char* last, const std::string& text) {
  // A text that does not fit leaves the buffer untouched. On success no terminating zero is added,
  // so the caller must use the returned pointer as the end.
  if (static_cast<std::size_t>(last - first) < text.size()) return {last, std::errc::value_too_large};
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

// 0: general (the shorter of fixed and scientific, fixed on a tie), else the format.
std::to_chars_result write(char* first, char* last, double value, int format) {
  std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return put(first, last, sign + "nan");
  if (std::isinf(value)) return put(first, last, sign + "inf");
  if (value == 0) {
    return put(first, last, sign + (format == static_cast<int>(std::chars_format::scientific) ? "0e+00" : "0"));
  }
  const double magnitude = std::fabs(value);
  const Shortest s = shortestDigits(magnitude);
  if (format == static_cast<int>(std::chars_format::fixed)) return put(first, last, sign + fixedText(magnitude, s));
  if (format == static_cast<int>(std::chars_format::scientific)) return put(first, last, sign + scientificText(s));
  const std::string fixed = fixedText(magnitude, s), scientific = scientificText(s);
  // 100000 becomes "1e+05", one character shorter, while 10000 takes five characters either way
  // and stays "10000".
  return put(first, last, sign + (scientific.size() < fixed.size() ? scientific : fixed));
}

}  // namespace

// `value` is assigned only on success. A leading space or '+' is refused as invalid_argument, as
// from_chars does.
std::from_chars_result decimalFromChars(const char* first, const char* last, double& value, std::chars_format format) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  if (startsWithWord(p, last, "inf")) {
    p += startsWithWord(p, last, "infinity") ? 8 : 3;
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return {p, std::errc()};
  }
  if (startsWithWord(p, last, "nan")) {
    p += 3;
    // "nan(chars)" takes the parenthesis only when it closes.
    if (p != last && *p == '(') {
      const char* q = p + 1;
      while (q != last && (isDigit(*q) || std::isalpha(static_cast<unsigned char>(*q)) || *q == '_')) ++q;
      if (q != last && *q == ')') p = q + 1;
    }
    value = negative ? -std::nan("") : std::nan("");
    return {p, std::errc()};
  }
  const char* digitsStart = p;
  bool anyDigit = false, nonZero = false;
  for (; p != last && isDigit(*p); ++p) anyDigit = true, nonZero = nonZero || *p != '0';
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && isDigit(*p); ++p) anyDigit = true, nonZero = nonZero || *p != '0';
  }
  if (!anyDigit) return {first, std::errc::invalid_argument};
  const char* mantissaEnd = p;
  const bool exponentAllowed = format != std::chars_format::fixed;
  if (exponentAllowed && p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    // An exponent counts only when it has a digit: "1e+" reads as 1 and the end pointer stays at
    // the 'e'.
    if (q != last && isDigit(*q)) {
      while (q != last && isDigit(*q)) ++q;
      p = q;
    }
  }
  if (format == std::chars_format::scientific && p == mantissaEnd) return {first, std::errc::invalid_argument};
  // strtod needs a terminated text and knows more forms than the scan allows. From "0x10" the copy
  // holds just "0", so hexadecimal is not read.
  const std::string text(digitsStart, p);
  errno = 0;
  const double parsed = std::strtod(text.c_str(), nullptr);
  // "1e999" overflows to infinity and "1e-999" shrinks to zero despite a non-zero digit; both are
  // out of range, with the pointer past the number. "0e5" is a true zero and passes.
  if (std::isinf(parsed) || (parsed == 0 && nonZero)) return {p, std::errc::result_out_of_range};
  value = negative ? -parsed : parsed;
  return {p, std::errc()};
}

std::to_chars_result decimalToChars(char* first, char* last, double value) { return write(first, last, value, 0); }

std::to_chars_result decimalToChars(char* first, char* last, double value, std::chars_format format) {
  return write(first, last, value, static_cast<int>(format));
}

}  // namespace brellow::portable
