#pragma once

// Amounts as banks write them: a decimal point or a decimal comma, grouped or not ("1.234,56",
// "1,234.56", "1 234,56", "1'234.56"), with a sign in front or behind, in parentheses, or with a
// currency symbol or code beside the number ("-12,50 €", "$1,234.56", "(12.50)", "12.50 USD").

#include <optional>
#include <string_view>
#include <vector>

namespace brellow {

// The number, negative for a minus sign or parentheses; none for text that is not an amount
// with that decimal mark ('.' or ','): letters other than a currency code, two decimal marks,
// groups that are not three digits ("12,50" with a decimal point). Empty text is none too.
std::optional<double> readBankAmount(std::string_view text, char decimalMark);

// The decimal mark of the current locale when it is a comma, else the point.
char localeDecimalMark();

// The mark that reads every cell that is not empty when only one of the two does; `fallback`
// when both do (no cell tells them apart, "12" or "1.234") or when neither does; when neither
// reads every cell, the one that reads more.
char detectDecimalMark(const std::vector<std::string_view>& cells, char fallback);

}  // namespace brellow
