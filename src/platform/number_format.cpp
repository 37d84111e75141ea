/*
 * Formats and parses numbers through ICU with objects cached per thread. Each public function
 * starts at cache(), which empties everything when the process locale has changed, then looks up
 * or builds a formatter by a key of its settings, or uses the one parser. Failures come back as
 * values: formatting gives an empty string and parsing gives none.
 */
#include "platform/number_format.h"

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/icu_support.h"

namespace brellow {

using icu_support::fromUtf8;
using icu_support::toUtf8;
namespace unum = icu::number;

namespace {

// Formatters are immutable but costly to build; every thread keeps its own for the locale it
// last used, keyed by what shapes the text. The size cap only guards against odd callers.
constexpr std::size_t kCacheLimit = 512;

// One thread's ICU objects. All of them belong to localeName, so they are dropped together when it
// changes; parser and symbols are made on first use.
struct FormatterCache {
  std::string localeName;
  std::unordered_map<std::string, unum::LocalizedNumberFormatter> formatters;
  std::unique_ptr<icu::DecimalFormat> parser;
  std::unique_ptr<icu::DecimalFormatSymbols> symbols;
};

FormatterCache& cache() {
  thread_local FormatterCache c;
  const icu::Locale& loc = icu_support::locale();
  // The names are compared on every call, so a locale change is noticed at the next use and no
  // thread has to be told.
  if (c.localeName != loc.getName()) {
    c.localeName = loc.getName();
    c.formatters.clear();
    c.parser.reset();
    c.symbols.reset();
  }
  // Done at the start of a call, while no formatter from the map is in use, so pointers handed out
  // later in the same call stay valid.
  if (c.formatters.size() > kCacheLimit) c.formatters.clear();
  return c;
}

int clampDigits(int digits) { return std::clamp(digits, 0, 15); }

unum::Precision precision(int minDigits, int maxDigits) {
  minDigits = clampDigits(minDigits);
  // ICU rejects a maximum below the minimum, so it is raised to meet it: (4, 2) becomes 4 to 4
  // digits, and (2, 20) becomes 2 to 15.
  maxDigits = std::max(minDigits, clampDigits(maxDigits));
  return unum::Precision::minMaxFraction(minDigits, maxDigits);
}

// Packs every setting that shapes the text into a short key. Currency "USD" with 2 to 2 digits and
// grouping gives "cUSD|ccg--": the first letter parts currency from plain decimal, and digit
// counts 0 to 15 become 'a' to 'p'.
std::string keyOf(char kind, std::string_view code, int minDigits, int maxDigits, bool grouping, bool narrow,
                  bool ascii) {
  std::string key;
  key += kind;
  key.append(code);
  key += '|';
  key += static_cast<char>('a' + clampDigits(minDigits));
  key += static_cast<char>('a' + clampDigits(maxDigits));
  key += grouping ? 'g' : '-';
  key += narrow ? 'n' : '-';
  key += ascii ? 'l' : '-';
  return key;
}

std::string format(const unum::LocalizedNumberFormatter& formatter, double value) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatted = formatter.formatDouble(value, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  formatted.toString(status).toUTF8String(out);
  return U_FAILURE(status) ? std::string() : out;
}

const unum::LocalizedNumberFormatter* decimalFormatter(FormatterCache& c, int minDigits, int maxDigits, bool grouping) {
  const std::string key = keyOf('d', {}, minDigits, maxDigits, grouping, false, false);
  auto found = c.formatters.find(key);
  if (found == c.formatters.end()) {
    auto formatter = unum::NumberFormatter::withLocale(icu_support::locale())
                         .precision(precision(minDigits, maxDigits))
                         .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    found = c.formatters.emplace(key, std::move(formatter)).first;
  }
  // The map keeps its elements in place when it grows, so this pointer holds until the cache is
  // cleared.
  return &found->second;
}

const icu::DecimalFormatSymbols& symbols(FormatterCache& c) {
  if (!c.symbols) {
    UErrorCode status = U_ZERO_ERROR;
    c.symbols = std::make_unique<icu::DecimalFormatSymbols>(icu_support::locale(), status);
    // Falls back to the root locale's symbols, so that callers get an object to read from either
    // way.
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      c.symbols = std::make_unique<icu::DecimalFormatSymbols>(icu::Locale::getRoot(), status);
    }
  }
  return *c.symbols;
}

// The locale's decimal pattern, with "." and "," standing in for separators it lacks.
std::unique_ptr<icu::DecimalFormat> makeParser(FormatterCache& c) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu_support::locale(), status));
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  if (U_FAILURE(status) || !decimal) return nullptr;
  std::unique_ptr<icu::DecimalFormat> parser(decimal);
  // The cast pointer now owns the object; without the release both would delete it.
  format.release();
  icu::DecimalFormatSymbols adjusted(symbols(c));
  bool changed = false;
  if (adjusted.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).isEmpty()) {
    adjusted.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, u".");
    changed = true;
  }
  if (adjusted.getConstSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol).isEmpty()) {
    adjusted.setSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, u",");
    changed = true;
  }
  if (changed) parser->setDecimalFormatSymbols(adjusted);
  return parser;
}

std::string symbolOr(icu::DecimalFormatSymbols::ENumberFormatSymbol which, const char* fallback) {
  std::string text = toUtf8(symbols(cache()).getConstSymbol(which));
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

std::string formatCurrency(double value, std::string_view code, const CurrencyStyle& style) {
  FormatterCache& c = cache();
  const std::string key = keyOf('c', code, style.minFractionDigits, style.maxFractionDigits, style.grouping,
                                style.narrowSymbol, style.asciiDigits);
  auto found = c.formatters.find(key);
  if (found == c.formatters.end()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::CurrencyUnit unit(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())), status);
    if (U_FAILURE(status)) {
      // Not a currency ICU can use: keep the code readable beside the number.
      std::string number =
          format(*decimalFormatter(c, style.minFractionDigits, style.maxFractionDigits, style.grouping), value);
      // In en_US with two digits, the value 5 and the code "US" give "US 5.00". Nothing is cached
      // under the currency key here; the plain formatter has its own.
      return code.empty() ? number : std::string(code) + " " + number;
    }
    auto formatter = unum::NumberFormatter::withLocale(icu_support::locale())
                         .unit(unit)
                         .unitWidth(style.narrowSymbol ? UNUM_UNIT_WIDTH_NARROW : UNUM_UNIT_WIDTH_SHORT)
                         .precision(precision(style.minFractionDigits, style.maxFractionDigits))
                         .grouping(style.grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF);
    if (style.asciiDigits) {
      UErrorCode nsStatus = U_ZERO_ERROR;
      // adoptSymbols takes ownership of the numbering system; on failure nothing has taken it, so
      // the other branch deletes it.
      if (auto* latin = icu::NumberingSystem::createInstanceByName("latn", nsStatus); U_SUCCESS(nsStatus)) {
        formatter = std::move(formatter).adoptSymbols(latin);
      } else {
        delete latin;
      }
    }
    found = c.formatters.emplace(key, std::move(formatter)).first;
  }
  return format(found->second, value);
}

std::string formatDecimal(double value, int minFractionDigits, int maxFractionDigits, bool grouping) {
  return format(*decimalFormatter(cache(), minFractionDigits, maxFractionDigits, grouping), value);
}

std::optional<double> parseDecimal(std::string_view text) {
  FormatterCache& c = cache();
  // The parser is built once per locale; if ICU cannot build one, the next call tries again.
  if (!c.parser) {
    c.parser = makeParser(c);
    if (!c.parser) return std::nullopt;
  }
  const icu::UnicodeString u = fromUtf8(text);
  if (u.isEmpty()) return std::nullopt;
  icu::Formattable result;
  icu::ParsePosition position(0);
  // ICU moves the position past what it could read: in a German locale "12,3abc" stops at 4 of 7
  // characters.
  c.parser->parse(u, result, position);
  // The plain overload reports success on a readable prefix; only the whole text counts.
  if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const double value = result.getDouble(status);
  // A number too large for a double reads as infinity, which counts as unreadable, as does a NaN.
  if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string decimalSeparator() { return symbolOr(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, "."); }

std::string groupingSeparator() { return symbolOr(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, ","); }

}  // namespace brellow
