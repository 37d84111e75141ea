/*
 * Builds the template values of the budget screen and its editing sheet, and reads the typed
 * amount back. The screen's content carries a key made from what it shows, while the sheet gets a
 * full build when it opens and smaller out-of-band pieces as it is edited. Store failures are
 * logged here and the page is drawn with what remains. When coins are hidden, the amount is
 * rounded both on its way to the field and on its way back, so the two directions agree.
 */
#include "screens/budget_page.h"

#include <cmath>
#include <functional>

#include "core/money.h"
#include "editing/amount_keypad.h"
#include "editing/input_rules.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "platform/strings.h"
#include "records/queries.h"
#include "screens/mini_pie.h"

namespace brellow::web {
namespace {

TemplateData t(std::string_view key) { return text(localized(key)); }

// Only the first "%@" is replaced; a text without one is returned as it is, without the name.
std::string withName(std::string_view key, const std::string& name) {
  std::string s = localized(key);
  if (auto at = s.find("%@"); at != std::string::npos) s.replace(at, 2, name);
  return s;
}

bool syncing(AppViewModel& vm) { return vm.cloudKit() && vm.cloudKit()->isImporting(); }

// Null also stands for a failed fetch, and the callers pass it on to the amount and footer
// formatting as "no main currency".
Currency* mainOf(AppViewModel& vm) {
  try {
    return fetchMainCurrency(vm.mainContext());
  } catch (const StoreError& e) {
    logLine(std::string("Failed loading currencies: ") + e.what());
    return nullptr;
  }
}

TemplateData categoryRow(const RowState& row) {
  TemplateData d;
  d.set("id", text(row.id ? row.id->toString() : ""));
  d.set("icon", text(row.icon));
  d.set("label", text(row.label));
  d.set("hasValue", row.value.has_value());
  d.set("value", text(row.value.value_or("")));
  d.set("actionsLabel", text(withName("Actions for %@", row.label)));
  d.set("removeBudget", t("Remove Budget"));
  return d;
}

// The field shows the currency's symbol on the side the locale puts it.
void setAffixes(TemplateData& d, const Currency* main) {
  // A sample amount is formatted and the text around it becomes the affixes. A layout of "$1"
  // gives the prefix "$" and no suffix, and "1 €" gives the suffix " €" with its space. If the
  // marker is not found, the whole text goes in front.
  constexpr std::string_view marker = "1";
  const std::string layout = amountEntryText(marker, main);
  const auto at = layout.rfind(marker);
  const std::string prefix = at == std::string::npos ? layout : layout.substr(0, at);
  const std::string suffix = at == std::string::npos ? "" : layout.substr(at + marker.size());
  d.set("hasPrefix", !prefix.empty());
  d.set("prefix", text(prefix));
  d.set("hasSuffix", !suffix.empty());
  d.set("suffix", text(suffix));
}

TemplateData doneData(const BudgetEditor& editor) {
  TemplateData d;
  d.set("showDone", showsDone(editor));
  d.set("done", t("Done"));
  return d;
}

// None covers both a footer that does not apply and one that could not be loaded; the sheet then
// simply has no footer.
std::optional<std::string> footerOf(AppViewModel& vm, const BudgetEditor& editor) {
  try {
    return budgetEditorFooter(vm.mainContext(), editor, mainOf(vm), vm.prefs().displayCoinsForScreens());
  } catch (const StoreError& e) {
    logLine(std::string("Failed loading budget: ") + e.what());
    return std::nullopt;
  }
}

TemplateData footerData(AppViewModel& vm, const BudgetEditor& editor) {
  TemplateData d;
  const auto footer = footerOf(vm, editor);
  d.set("hasFooter", footer.has_value());
  d.set("footer", text(footer.value_or("")));
  return d;
}

TemplateData fieldData(AppViewModel& vm, const BudgetEditor& editor) {
  const bool displayCoins = vm.prefs().displayCoinsForScreens();
  TemplateData d;
  d.set("header", t("Monthly Budget"));
  d.set("placeholder", t("Amount"));
  d.set("value", text(budgetFieldText(editor.budgetAmount, displayCoins)));
  // Selects the on-screen keyboard: one with a decimal separator only when coins are shown.
  d.set("inputMode", text(displayCoins ? "decimal" : "numeric"));
  d.set("focused", editor.focused);
  setAffixes(d, mainOf(vm));
  TemplateData footer = footerData(vm, editor);
  // Swapped with the field, not on its own.
  footer.set("oob", false);
  d.set("footer", footer);
  return d;
}

}  // namespace

TemplateData budgetContentData(AppViewModel& vm) {
  BudgetSummary summary;
  try {
    // If this throws, the summary keeps its default-constructed values and the rest of the
    // function works with those.
    summary = buildBudgetSummary(vm.mainContext(), vm.prefs());
  } catch (const StoreError& e) {
    logLine(std::string("Failed loading budget: ") + e.what());
  }
  const bool sync = syncing(vm);
  // What the content shows, so that the page skips a refresh that would change nothing (and
  // close a row's open menu).
  std::string shown = std::to_string(summary.budget != nullptr) + std::to_string(sync) + summary.status + "\n" +
                      summary.footer + "\n" + std::to_string(summary.progress);
  // Whatever the template shows has to be part of this text, or the page would keep its old
  // content when just that value changes. Progress enters with six decimals, so a smaller
  // difference does not alter the key.
  for (const RowState& row : summary.categoryRows)
    shown += "\n" + (row.id ? row.id->toString() : "") + row.icon + "\t" + row.label + "\t" + row.value.value_or("");
  TemplateData d;
  // std::hash promises equal results only within one run of the program, so keys must not be
  // stored. After a restart a differing key costs the page one refresh.
  d.set("key", text(std::to_string(std::hash<std::string>{}(shown))));
  d.set("screenLabel", t("Budget"));
  d.set("hasBudget", summary.budget != nullptr);
  // Creating is not offered during an import, because a budget may still be on its way.
  d.set("create", summary.budget == nullptr && !sync);
  d.set("createBudget", t("Create Budget"));
  d.set("syncing", sync);
  d.set("emptyTitle", t(sync ? "Syncing from Cloud" : "No Budget Yet"));
  d.set("emptyLine", t(sync ? "Your data will appear shortly" : "Create a budget to track your spending"));
  // Everything below describes an existing budget; without one the template gets only the empty or
  // syncing texts.
  if (!summary.budget) return d;

  TemplateData pie = miniPieData(summary.progress);
  pie.set("color", text("orange"));
  d.set("pie", pie);
  d.set("status", text(summary.status));
  // A progress of 1 is the whole budget spent. Exactly 1 is not yet over, 1.01 is.
  d.set("over", summary.progress > 1);
  d.set("footer", text(summary.footer));
  d.set("budgetActions", t("Budget actions"));
  d.set("deleteBudget", t("Delete Budget"));
  d.set("categoriesHeader", t("Category Budgets"));
  TemplateList rows;
  for (const RowState& row : summary.categoryRows) rows.push_back(categoryRow(row));
  d.set("rows", rows);
  return d;
}

TemplateData budgetSheetData(AppViewModel& vm, const BudgetEditor* editor, const std::string& key) {
  TemplateData d;
  d.set("open", editor != nullptr);
  // A closed sheet has the fixed key "none", so it differs from an open one whose key comes from
  // the caller.
  d.set("key", text(editor ? key : "none"));
  if (!editor) return d;
  d.set("cancel", t("Cancel"));
  d.set("done", doneData(*editor));
  // A category that cannot be found or loaded does not keep the sheet from opening: it falls back
  // to the title "Budget" without an icon, as for the overall budget.
  if (const auto* c = std::get_if<CategoryBudgetMode>(&editor->mode)) {
    const Category* category = nullptr;
    try {
      category = fetchCategory(vm.mainContext(), c->category);
    } catch (const StoreError& e) {
      logLine(std::string("Failed loading budget: ") + e.what());
    }
    d.set("hasIcon", category != nullptr);
    d.set("icon", text(category ? category->icon() : ""));
    d.set("title", text(category ? category->name() : localized("Budget")));
  } else {
    d.set("hasIcon", false);
    d.set("title", t("Budget"));
  }
  d.set("field", fieldData(vm, *editor));
  return d;
}

// Without withField only the Done button and the footer are replaced, so the input keeps its
// cursor and what is being typed. With it the whole field is sent; its footer is nested inside and
// therefore not flagged for a swap of its own.
TemplateData budgetEditorUpdateData(AppViewModel& vm, const BudgetEditor& editor, bool withField) {
  TemplateData d;
  TemplateData done = doneData(editor);
  done.set("oob", true);
  d.set("done", done);
  if (withField) {
    TemplateData field = fieldData(vm, editor);
    field.set("oob", true);
    d.set("field", field);
  } else {
    TemplateData footer = footerData(vm, editor);
    footer.set("oob", true);
    d.set("footer", footer);
  }
  return d;
}

std::string budgetFieldText(double amount, bool displayCoins) {
  // Zero is shown as an empty field, which lets the placeholder appear; readBudgetField turns an
  // empty field back into 0.
  if (amount == 0) return "";
  return amountText(displayCoins ? amount : std::round(amount));
}

// Gives the amount, or a message ready to show when the text is refused. Surrounding spaces are
// ignored, and a blank field means 0 rather than an error.
std::variant<double, std::string> readBudgetField(std::string_view typed, bool displayCoins) {
  while (!typed.empty() && typed.front() == ' ') typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  if (typed.empty()) return 0.0;
  // Longer than any amount: refused before its text is echoed back.
  if (typed.size() > 4 * kMaxAmountCharacters) return localized("The amount is too long.");
  // The check comes before the conversion, so amountFromText only sees text that amountTextError
  // accepted.
  if (auto error = amountTextError(typed)) return upperFirst(*error);
  const double amount = amountFromText(typed);
  // Halves round away from zero: with coins hidden, 12.5 is read as 13 and 12.4 as 12.
  return displayCoins ? amount : std::round(amount);
}

}  // namespace brellow::web
