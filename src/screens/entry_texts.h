#pragma once

// Texts and figures of the entry sheet that come from the editor state: the date button's text,
// the budget preview of the category selector, and why a save is refused in the user's words.

#include <optional>
#include <string>
#include <string_view>

#include "core/view_states.h"
#include "platform/date.h"
#include "records/records.h"

namespace brellow::web {

// "Today", "Yesterday", the wide month and day for this year and later ones, else the
// abbreviated month, day and year; in the current calendar, locale and time zone.
std::string entryDateText(Date date);

// What the category selector shows below the category when it has a budget.
struct BudgetPreview {
  double share = 0;      // the month's spending with this transaction, as a share of the budget
  std::string subtitle;  // "$10.00 left" or "$20.00 over", in the editor's currency
};
// None for a transfer, without a category, or for a category without a budget above 0. The
// month's spending counts every account. Throws StoreError.
std::optional<BudgetPreview> budgetPreview(Context& ctx, const EntryState& state, bool displayCoins);

// The amount and a localized key with "%@" where it goes.
std::string withAmount(std::string_view key, const std::string& amount);

// Why the state cannot be saved, as the sheet says it; none when it can.
std::optional<std::string> entryProblemText(const EntryState& state);

}  // namespace brellow::web
