#include "screens/entry_texts.h"

#include <cmath>

#include "core/money.h"
#include "editing/entry_editor.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow::web {

std::string entryDateText(Date date) {
  if (isToday(date)) return localized("Today");
  if (isYesterday(date)) return localized("Yesterday");
  if (startOfYear(date) >= startOfYear(now())) return formatSkeleton(date, "MMMMd");
  return formatSkeleton(date, "yMMMd");
}

std::string withAmount(std::string_view key, const std::string& amount) {
  std::string text = localized(key);
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, amount);
  return text;
}

std::optional<BudgetPreview> budgetPreview(Context& ctx, const EntryState& state, bool displayCoins) {
  if (state.type == EntryType::transfer) return std::nullopt;
  const auto& id = state.type == EntryType::expense ? state.expenseCategory : state.incomeCategory;
  if (!id) return std::nullopt;
  Category* category = fetchCategory(ctx, *id);
  if (!category || !category->budget() || *category->budget() <= 0) return std::nullopt;
  const double budget = *category->budget();

  Currency* main = fetchMainCurrency(ctx);
  Currency* typedIn = state.currency ? fetchCurrency(ctx, *state.currency) : nullptr;
  const Date start = startOfMonth(now());
  const Date end = startOfMonth(addMonths(start, 1));
  auto entries = ctx.fetch(FetchDescriptor<Entry>{
      EntryWhere::categoryIs(category) && EntryWhere::dateFrom(start) && EntryWhere::dateBefore(end), {}, {}});
  const double spent = grossTotal(entries, main);
  const double typed = convert(parseAmount(state.amount), typedIn, main);
  const double used = spent + typed;
  const double left = budget - used;

  BudgetPreview out;
  const double budgetShown = convert(budget, main, typedIn);
  out.share = budgetShown > 0 ? convert(used, main, typedIn) / budgetShown : 0;
  const double leftShown = convert(left, main, typedIn);
  const std::string money = moneyText(std::fabs(leftShown), typedIn, displayCoins);
  out.subtitle = withAmount(left >= 0 ? "%@ left" : "%@ over", money);
  return out;
}

std::optional<std::string> entryProblemText(const EntryState& state) {
  auto problem = entryStateProblem(state);
  if (!problem) return std::nullopt;
  if (problem->transfer) {
    switch (*problem->transfer) {
      case TransferAccountsProblem::noSource:
        return localized("Choose an account to transfer from");
      case TransferAccountsProblem::noDestination:
        return localized("Choose an account to transfer to");
      case TransferAccountsProblem::sameAccount:
        return localized("Choose two different accounts");
    }
  }
  return upperFirst(problem->text);
}

}  // namespace brellow::web
