/*
 * Turns argument text into checked values for the commands. Refusals of the amount rule pass
 * through require(), which raises them as CommandErrors, while the UTF-8 check reports to the
 * option parser instead. Currency lookups upper-case the code before they query the store.
 */
#include "cli_values.h"

#include <algorithm>
#include <cctype>

#include "cli_session.h"
#include "editing/amount_keypad.h"
#include "platform/utf8.h"
#include "records/queries.h"

namespace brellow::cli {

std::string upperCased(std::string text) {
  // toupper is undefined for negative values, which a plain char holding a non-ASCII byte can
  // have.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void require(const InputError& error) {
  if (error) throw CommandError(*error);
}

CLI::Validator utf8Text() {
  // An empty string tells CLI11 that the value is accepted.
  return CLI::Validator([](std::string& text) { return textError(text, "the value").value_or(""); }, "");
}

std::string quotedText(std::string_view text) { return "\"" + replacingInvalidUtf8(text) + "\""; }

const std::string& checkedAmountText(const std::string& text) {
  require(amountTextError(text));
  return text;
}

double amountArgument(const std::string& text, bool mayBeNegative) {
  require(amountTextError(text, mayBeNegative));
  const bool negative = mayBeNegative && text.front() == '-';
  const double value = amountFromText(negative ? std::string_view(text).substr(1) : std::string_view(text));
  // "-12.5" is read as 12.5 and then negated; "-0" stays 0 instead of becoming negative zero.
  return negative && value != 0 ? -value : value;
}

Currency* currencyWithCode(Context& ctx, const std::string& code) {
  const std::string upper = upperCased(code);
  auto found = ctx.fetch<Currency>({CurrencyWhere::codeIs(upper), {}, {}});
  if (found.empty()) throw CommandError("no currency with the code " + quotedText(upper));
  auto selected = std::find_if(found.begin(), found.end(), [](const Currency* c) { return c->isSelected(); });
  return selected != found.end() ? *selected : found.front();
}

}  // namespace brellow::cli
