/*
 * Puts editor state into localized words for the entry sheet. The figures and the verdict come
 * from the budget and editor code; the functions here choose the wording and format the money.
 */
#include "screens/entry_texts.h"

#include <cmath>

#include "core/money.h"
#include "editing/budgets.h"
#include "editing/entry_editor.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow::web {

// The order matters: on 1 January, the day before is still "Yesterday" although it lies in another
// year.
std::string entryDateText(Date date) {
  if (isToday(date)) return localized("Today");
  if (isYesterday(date)) return localized("Yesterday");
  if (startOfYear(date) >= startOfYear(now())) return formatSkeleton(date, "MMMMd");
  return formatSkeleton(date, "yMMMd");
}

// Replaces the first "%@" only; a text without one comes back unchanged.
std::string withAmount(std::string_view key, const std::string& amount) {
  std::string text = localized(key);
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, amount);
  return text;
}

std::optional<BudgetPreview> budgetPreview(Context& ctx, const EntryState& state, bool displayCoins) {
  const auto use = entryBudgetUse(ctx, state);
  if (!use) return std::nullopt;
  BudgetPreview out;
  out.share = use->share;
  // The sign picks the wording and the amount is printed without it: -20 reads as 20 over, and
  // exactly 0 counts as left.
  const std::string money = moneyText(std::fabs(use->left), use->currency, displayCoins);
  out.subtitle = withAmount(use->left >= 0 ? "%@ left" : "%@ over", money);
  return out;
}

std::optional<std::string> entryProblemText(const EntryState& state) {
  auto problem = entryStateProblem(state);
  if (!problem) return std::nullopt;
  // Transfer problems get their own sentences; others use the editor's text.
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
