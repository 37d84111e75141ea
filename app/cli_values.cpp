#include "cli_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "cli_session.h"
#include "records/queries.h"

namespace brellow::cli {

std::string upperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const std::string& checkedAmountText(const std::string& text) {
  bool mark = false, digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if ((c == '.' || c == ',') && !mark) {
      mark = true;
    } else {
      throw CommandError("not an amount: \"" + text + "\" (digits with at most one decimal mark)");
    }
  }
  if (!digit) throw CommandError("not an amount: \"" + text + "\"");
  return text;
}

double amountArgument(const std::string& text, bool mayBeNegative) {
  const bool negative = mayBeNegative && !text.empty() && text.front() == '-';
  std::string digits = checkedAmountText(negative ? text.substr(1) : text);
  std::replace(digits.begin(), digits.end(), ',', '.');
  if (digits.front() == '.') digits.insert(digits.begin(), '0');
  double value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || stop != digits.data() + digits.size())
    throw CommandError("not an amount: \"" + text + "\"");
  return negative ? -value : value;
}

Currency* currencyWithCode(Context& ctx, const std::string& code) {
  const std::string upper = upperCased(code);
  auto found = ctx.fetch<Currency>({CurrencyWhere::codeIs(upper), {}, {}});
  if (found.empty()) throw CommandError("no currency with the code \"" + upper + "\"");
  auto selected = std::find_if(found.begin(), found.end(), [](const Currency* c) { return c->isSelected(); });
  return selected != found.end() ? *selected : found.front();
}

}  // namespace brellow::cli
