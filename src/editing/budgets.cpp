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
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, amount);
  return text;
}

std::optional<double> positiveBudget(const Category& category) {
  const auto& b = category.budget();
  if (!b || !(*b > 0)) return std::nullopt;
  return b;
}

std::vector<Category*> expenseCategories(Context& ctx) { return categoriesOfType(ctx, "expense"); }

}  // namespace

double monthSpent(const Category& category, const Currency* target) {
  Context* ctx = category.modelContext();
  if (!ctx) return 0;
  const Date start = startOfMonth(now());
  const Date end = startOfMonth(addMonths(start, 1));
  try {
    auto entries = ctx->fetch(FetchDescriptor<Entry>{
        EntryWhere::categoryIs(&category) && EntryWhere::dateFrom(start) && EntryWhere::dateBefore(end), {}, {}});
    std::erase_if(entries, [](const Entry* e) { return e->account() && !e->account()->isActive(); });
    return grossTotal(entries, target);
  } catch (const StoreError&) {
    return 0;
  }
}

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
  const std::string amount = moneyText(std::fabs(left), main, displayCoins);
  return withAmount(left >= 0 ? "%@ budget left" : "%@ over budget", amount);
}

std::string budgetStatusText(double amount, double allocated, const Currency* main, bool displayCoins) {
  const double left = amount - allocated;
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
  auto budgets = ctx.fetch<Budget>({std::nullopt, {}, 1});
  s.budget = budgets.empty() ? nullptr : budgets.front();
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
  if (!s.budget) return s;
  const double amount = s.budget->amount();
  s.budgetRemaining = amount - s.allocated;
  s.progress = amount > 0 ? s.allocated / amount : 0;
  s.status = budgetStatusText(amount, s.allocated, main, displayCoins);
  s.footer = budgetFooterText(amount, main, displayCoins);
  return s;
}

BudgetEditMode newBudgetMode() { return MonthlyBudgetMode{Budget::create()}; }

BudgetEditor openBudgetEditor(BudgetEditMode mode) {
  BudgetEditor editor{std::move(mode)};
  if (const auto* m = std::get_if<MonthlyBudgetMode>(&editor.mode)) {
    editor.budgetAmount = m->budget ? m->budget->amount() : 0;
  } else {
    const auto& c = std::get<CategoryBudgetMode>(editor.mode);
    editor.budgetAmount = c.category ? c.category->budget().value_or(0) : 0;
  }
  editor.originalAmount = editor.budgetAmount;
  return editor;
}

bool showsDone(const BudgetEditor& editor) { return editor.focused || editor.budgetAmount != editor.originalAmount; }

std::optional<std::string> budgetEditorFooter(const BudgetEditor& editor, const Currency* main, bool displayCoins) {
  const auto* c = std::get_if<CategoryBudgetMode>(&editor.mode);
  if (!c || !c->category) return std::nullopt;
  const double left = c->budgetRemaining + c->category->budget().value_or(0) - editor.budgetAmount;
  return budgetLeftText(left, main, displayCoins);
}

bool budgetEditorDone(Context& ctx, BudgetEditor& editor) {
  editor.focused = false;
  const double typed = editor.budgetAmount;
  if (auto* m = std::get_if<MonthlyBudgetMode>(&editor.mode)) {
    if (Budget* budget = m->budget.get()) {
      if (typed != budget->amount()) budget->setAmount(typed);
      // A budget created on this screen reaches the store only with an amount.
      if (!budget->modelContext() && typed != 0) ctx.insert(m->budget);
    }
  } else if (Category* category = std::get<CategoryBudgetMode>(editor.mode).category) {
    const auto& current = category->budget();
    const bool changes = current ? typed != *current : typed != 0;
    if (changes) category->setBudget(typed == 0 ? std::nullopt : std::optional<double>(typed));
  }
  const bool saved = saveOrLog(ctx, "Failed to save budget: ");
  editor.originalAmount = typed;
  return saved;
}

bool deleteMonthlyBudget(Context& ctx, Budget& budget) {
  try {
    for (Category* c : expenseCategories(ctx))
      if (c->budget()) c->setBudget(std::nullopt);
  } catch (const StoreError& e) {
    logLine(std::string("Failed to delete budget: ") + e.what());
    return false;
  }
  ctx.remove(&budget);
  return saveOrLog(ctx, "Failed to delete budget: ");
}

bool removeCategoryBudget(Context& ctx, Category& category) {
  category.setBudget(std::nullopt);
  return saveOrLog(ctx, "Failed to remove category budget: ");
}

}  // namespace brellow
