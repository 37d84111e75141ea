/*
 * Measures the month's spending against budgets, builds the budget screen's figures and carries
 * edits back to the store. Spending is fetched for the current month and added up in one currency.
 * An edit starts with a mode, which openBudgetEditor turns into an editor holding the typed and
 * the original amount; budgetEditorFooter previews the typed amount and budgetEditorDone writes
 * it. Category budgets and the monthly budget are separate records tied together only by
 * arithmetic, so deleting the monthly budget has to clear the others itself.
 */
#include "editing/budgets.h"

#include <cmath>

#include "core/money.h"
#include "editing/categories_editing.h"
#include "editing/saving.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"

namespace brellow {
namespace {

// A translated text with the amount in the place of "%@", wherever the language puts it.
std::string withAmount(std::string_view key, const std::string& amount) {
  std::string text = localized(key);
  // Only the first placeholder is filled; a translation without one is returned unchanged, without
  // the amount.
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, amount);
  return text;
}

// The test is written as !(b > 0) so that NaN is turned away along with zero and negatives.
// budgetProgress relies on this for its divisor.
std::optional<double> positiveBudget(const Category& category) {
  const auto& b = category.budget();
  if (!b || !(*b > 0)) return std::nullopt;
  return b;
}

std::vector<Category*> expenseCategories(Context& ctx) { return categoriesOfType(ctx, CategoryType::expense); }

}  // namespace

double monthSpent(const Category& category, const Currency* target) {
  Context* ctx = category.modelContext();
  // A category that is not in a store yet has no context to fetch from and counts as nothing
  // spent.
  if (!ctx) return 0;
  const Date start = startOfMonth(now());
  // The month runs from its first instant up to the first instant of the next month, which is
  // itself left out, so no day count is needed.
  const Date end = startOfMonth(addMonths(start, 1));
  try {
    auto entries = ctx->fetch(FetchDescriptor<Entry>{
        EntryWhere::categoryIs(&category) && EntryWhere::dateFrom(start) && EntryWhere::dateBefore(end), {}, {}});
    // Entries without an account stay in the sum. Only the fetched list is thinned here; the
    // records are untouched.
    std::erase_if(entries, [](const Entry* e) { return e->account() && !e->account()->isActive(); });
    return grossTotal(entries, target);
  } catch (const StoreError&) {
    return 0;
  }
}

std::optional<EntryBudgetUse> entryBudgetUse(Context& ctx, const EntryState& state) {
  if (state.type == EntryType::transfer) return std::nullopt;
  // Transfers have already left, so whatever is not an expense is looked up by its income
  // category.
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
  // The stored entries are totalled in the main currency, so the typed amount is converted into it
  // before the two are added.
  const double used = grossTotal(entries, main) + convert(parseAmount(state.amount), typedIn, main);
  const double budgetShown = convert(budget, main, typedIn);
  EntryBudgetUse out;
  // Both sides of the division are in the editor's currency. With a budget of 200, 120 booked and
  // 30 typed, all in one currency, the share is 150 / 200 = 0.75 and 50 is left.
  out.share = budgetShown > 0 ? convert(used, main, typedIn) / budgetShown : 0;
  out.left = convert(budget - used, main, typedIn);
  out.currency = typedIn;
  return out;
}

// `target` must be the currency the budget is kept in, or the ratio mixes two currencies. It is
// not capped: 250 spent of 200 gives 1.25, where budgetLeft gives -50.
std::optional<double> budgetProgress(const Category& category, const Currency* target) {
  const auto budget = positiveBudget(category);
  if (!budget) return std::nullopt;
  return monthSpent(category, target) / *budget;
}

std::optional<double> budgetLeft(const Category& category, const Currency* target) {
  const auto budget = positiveBudget(category);
  if (!budget) return std::nullopt;
  return *budget - monthSpent(category, target);
}

std::string budgetLeftText(double left, const Currency* main, bool displayCoins) {
  // The wording carries the sign, so the amount is shown without one: -50 reads as 50 over budget.
  const std::string amount = moneyText(std::fabs(left), main, displayCoins);
  return withAmount(left >= 0 ? "%@ budget left" : "%@ over budget", amount);
}

std::string budgetStatusText(double amount, double allocated, const Currency* main, bool displayCoins) {
  const double left = amount - allocated;
  // Without this case an exactly used-up budget would read as zero left.
  if (left == 0) return localized("Budget complete");
  return budgetLeftText(left, main, displayCoins);
}

std::string budgetFooterText(double amount, const Currency* main, bool displayCoins) {
  return withAmount("Budget: %@. Assign to categories for detailed tracking.", moneyText(amount, main, displayCoins));
}

BudgetSummary buildBudgetSummary(Context& ctx, const AppPreferences& prefs) {
  const bool displayCoins = prefs.displayCoinsForScreens();
  const Currency* main = fetchMainCurrency(ctx);
  BudgetSummary s;
  s.budget = fetchMonthlyBudget(ctx);
  s.categories = expenseCategories(ctx);
  for (const Category* c : s.categories) {
    if (c->budget()) s.allocated += *c->budget();
    RowState row;
    row.id = c->id();
    row.icon = c->icon();
    row.label = c->name();
    if (c->budget()) row.value = moneyText(*c->budget(), main, displayCoins);
    s.categoryRows.push_back(std::move(row));
  }
  // Without a monthly budget the category rows and `allocated` are still filled, while the
  // remaining amount, the progress and both texts keep their defaults.
  if (!s.budget) return s;
  const double amount = s.budget->amount();
  // Over-allocation shows in both figures: 1200 allocated of 1000 leaves -200 and a progress of
  // 1.2.
  s.budgetRemaining = amount - s.allocated;
  s.progress = amount > 0 ? s.allocated / amount : 0;
  s.status = budgetStatusText(amount, s.allocated, main, displayCoins);
  s.footer = budgetFooterText(amount, main, displayCoins);
  return s;
}

BudgetEditMode newBudgetMode() { return MonthlyBudgetMode{}; }

std::optional<CategoryBudgetMode> categoryBudgetMode(Context& ctx, const AppPreferences& prefs, const Uuid& category) {
  if (!fetchMonthlyBudget(ctx)) return std::nullopt;
  // The remaining amount is a snapshot that already has this category's own budget taken off;
  // budgetEditorFooter allows for that.
  return CategoryBudgetMode{category, buildBudgetSummary(ctx, prefs).budgetRemaining};
}

namespace {

// Null has two meanings: a new budget without a key yet, or a key whose record is gone.
// budgetEditorDone tells them apart by `budgetKey`.
Budget* budgetOf(Context& ctx, const MonthlyBudgetMode& mode) {
  return mode.budgetKey ? static_cast<Budget*>(ctx.object(RecordType::budget, *mode.budgetKey)) : nullptr;
}

}  // namespace

BudgetEditor openBudgetEditor(Context& ctx, BudgetEditMode mode) {
  BudgetEditor editor{std::move(mode)};
  // Reads the editor's copy of the mode, since the parameter has been moved from.
  if (const auto* m = std::get_if<MonthlyBudgetMode>(&editor.mode)) {
    const Budget* budget = budgetOf(ctx, *m);
    editor.budgetAmount = budget ? budget->amount() : 0;
  } else {
    const Category* category = fetchCategory(ctx, std::get<CategoryBudgetMode>(editor.mode).category);
    editor.budgetAmount = category ? category->budget().value_or(0) : 0;
  }
  // With equal amounts and no focus, showsDone starts out false.
  editor.originalAmount = editor.budgetAmount;
  return editor;
}

bool showsDone(const BudgetEditor& editor) { return editor.focused || editor.budgetAmount != editor.originalAmount; }

std::optional<std::string> budgetEditorFooter(Context& ctx, const BudgetEditor& editor, const Currency* main,
                                              bool displayCoins) {
  const auto* c = std::get_if<CategoryBudgetMode>(&editor.mode);
  if (!c) return std::nullopt;
  const Category* category = fetchCategory(ctx, c->category);
  if (!category) return std::nullopt;
  // The category's stored budget is added back because the snapshot had it subtracted. With 300
  // unallocated, a stored 200 and 350 typed, 300 + 200 - 350 = 150 stays free.
  const double left = c->budgetRemaining + category->budget().value_or(0) - editor.budgetAmount;
  return budgetLeftText(left, main, displayCoins);
}

bool budgetEditorDone(Context& ctx, BudgetEditor& editor) {
  editor.focused = false;
  const double typed = editor.budgetAmount;
  try {
    if (auto* m = std::get_if<MonthlyBudgetMode>(&editor.mode)) {
      if (Budget* budget = budgetOf(ctx, *m)) {
        budget->setAmount(typed);
      } else if (!m->budgetKey && typed != 0) {
        // A budget created on this screen reaches the store only with an amount.
        auto created = Budget::create();
        created->setAmount(typed);
        ctx.insert(created);
        // Keeping the key makes the next "Done" update this budget instead of inserting a second
        // one.
        m->budgetKey = created->storeKey();
      } else if (m->budgetKey) {
        logLine("Failed to save budget: the budget no longer exists");
        return false;
      }
    } else {
      Category* category = fetchCategory(ctx, std::get<CategoryBudgetMode>(editor.mode).category);
      if (!category) {
        // Leaving early keeps `originalAmount` as it was, so showsDone still reports a changed
        // amount.
        logLine("Failed to save budget: the category no longer exists");
        return false;
      }
      category->setBudget(typed == 0 ? std::nullopt : std::optional<double>(typed));
    }
  } catch (const StoreError& e) {
    logLine(std::string("Failed to save budget: ") + e.what());
    return false;
  }
  const bool saved = saveOrLog(ctx, "Failed to save budget: ");
  editor.originalAmount = typed;
  return saved;
}

bool deleteMonthlyBudget(Context& ctx, Budget& budget) {
  try {
    // The categories are fetched before anything changes, so a failed fetch leaves the monthly
    // budget in place.
    for (Category* c : expenseCategories(ctx))
      if (c->budget()) c->setBudget(std::nullopt);
  } catch (const StoreError& e) {
    logLine(std::string("Failed to delete budget: ") + e.what());
    return false;
  }
  ctx.remove(&budget);
  return saveOrLog(ctx, "Failed to delete budget: ");
}

// The monthly budget is not touched; the next summary counts the freed amount as unallocated.
bool removeCategoryBudget(Context& ctx, Category& category) {
  category.setBudget(std::nullopt);
  return saveOrLog(ctx, "Failed to remove category budget: ");
}

}  // namespace brellow
