#pragma once

// Numbers as the current locale writes and reads them. Formatters are cached per thread and
// follow later changes of the process locale.

#include <optional>
#include <string>
#include <string_view>

namespace brellow {

struct CurrencyStyle {
  bool narrowSymbol = false;  // "$" rather than "US$" where the locale tells them apart
  int minFractionDigits = 2;
  int maxFractionDigits = 2;
  bool grouping = true;
  bool asciiDigits = false;  // 0-9 even where the locale writes other digits
};

// A currency amount in the current locale: symbol, its place, sign, grouping and decimal mark
// from the locale; rounded to the style's digits with the formatter's default rounding.
// A code ICU cannot use is shown in front of the plain number.
std::string formatCurrency(double value, std::string_view code, const CurrencyStyle& style = {});

// A plain decimal number in the current locale.
std::string formatDecimal(double value, int minFractionDigits, int maxFractionDigits, bool grouping = true);

// Reads a number written the current locale's way; the whole text must be the number
// ("12,3abc" is not one). None when it does not read.
std::optional<double> parseDecimal(std::string_view text);

// The current locale's separators, "." and "," where the locale gives none.
std::string decimalSeparator();
std::string groupingSeparator();

}  // namespace brellow
