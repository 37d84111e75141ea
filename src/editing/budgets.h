#pragma once

// The monthly budget and the category budgets: spending measures, the budget screen's figures,
// and the changes its editor and menus make. Amounts are in the main currency.
//
// Operations that write save the given context and return whether the save succeeded; a failure
// is logged as one line and the changes stay pending in the context. After a change the screen
// sends `updateData` as each operation says.

#include <optional>
#include <string>
#include <vector>

#include "core/view_states.h"
#include "records/preference_keys.h"

namespace brellow {

// What the category spent in the current calendar month on no account or an active one,
// converted into `target`. Never fails (an unreadable store counts as nothing spent).
double monthSpent(const Category& category, const Currency* target);
// monthSpent / budget; none when the category has no budget above 0.
std::optional<double> budgetProgress(const Category& category, const Currency* target);
// budget - monthSpent (negative when overspent); none when the category has no budget above 0.
std::optional<double> budgetLeft(const Category& category, const Currency* target);

// What the transaction being edited would bring its category's month to, for the entry sheet.
struct EntryBudgetUse {
  double share = 0;                    // the month's spending with the typed amount, as a share of the budget
  double left = 0;                     // the budget less that spending (negative: over), in `currency`
  const Currency* currency = nullptr;  // the editor's currency; none reads as the main one
};
// None for a transfer, without a category, or for a category without a budget above 0. Unlike
// `monthSpent`, the month's spending counts every account. Throws StoreError.
std::optional<EntryBudgetUse> entryBudgetUse(Context& ctx, const EntryState& state);

// What the budget screen shows. Holds records of the context it was built on.
struct BudgetSummary {
  Budget* budget = nullptr;            // the monthly budget; none: the empty state
  std::vector<Category*> categories;   // the expense categories, in order
  std::vector<RowState> categoryRows;  // one per expense category, valued by its budget
  double allocated = 0;                // the category budgets added up
  double budgetRemaining = 0;          // the monthly budget less what is allocated
  double progress = 0;                 // allocated / monthly budget, 0 without a budget above 0
  std::string status;                  // "$500.00 budget left", "Budget complete", "$50.00 over budget"
  std::string footer;                  // "Budget: $1,000.00. Assign to categories for detailed tracking."
};
// Money as the screens show it (displayCoins unset shows cents). Throws StoreError.
BudgetSummary buildBudgetSummary(Context& ctx, const AppPreferences& prefs);

std::string budgetStatusText(double amount, double allocated, const Currency* main, bool displayCoins);
std::string budgetFooterText(double amount, const Currency* main, bool displayCoins);
// "... budget left" for 0 or more, else the magnitude and " over budget".
std::string budgetLeftText(double left, const Currency* main, bool displayCoins);

// "Create Budget": a new monthly budget of 0, not in the store until "Done" saves it non-zero.
BudgetEditMode newBudgetMode();
// The editor mode for one expense category's budget, measured against what the monthly budget
// leaves unallocated: none without a monthly budget, since a category budget is a share of it.
std::optional<CategoryBudgetMode> categoryBudgetMode(Context& ctx, const AppPreferences& prefs, const Uuid& category);

// The budget editor sheet.
struct BudgetEditor {
  BudgetEditMode mode;
  double budgetAmount = 0;    // as typed
  double originalAmount = 0;  // when opened or last saved
  bool focused = false;
};
// Both amounts start at the current value (0 for a category without budget, or one that is gone).
BudgetEditor openBudgetEditor(Context& ctx, BudgetEditMode mode);
bool showsDone(const BudgetEditor& editor);
// For a category: what would stay unallocated with the typed amount; none for the monthly budget.
std::optional<std::string> budgetEditorFooter(Context& ctx, const BudgetEditor& editor, const Currency* main,
                                              bool displayCoins);
// "Done": writes the typed amount (a new monthly budget left at 0 is never inserted; a category
// budget of 0 is stored as none) and saves; a budget or category that no longer exists is a
// failure. A failed save logs "Failed to save budget: ". The
// editor stays open either way, with the typed amount as its new original, and the screen sends
// `updateData` either way.
bool budgetEditorDone(Context& ctx, BudgetEditor& editor);

// Deletes the monthly budget and with it every expense category's budget. On failure logs
// "Failed to delete budget: " and returns false; the screen sends `updateData` only on success.
bool deleteMonthlyBudget(Context& ctx, Budget& budget);
// On failure logs "Failed to remove category budget: "; `updateData` only on success.
bool removeCategoryBudget(Context& ctx, Category& category);

}  // namespace brellow
