#pragma once

// The budget screen and its editor sheet as the templates show them, and how the editor's
// amount field reads what is typed. Screens compute nothing here beyond choosing texts: the
// figures come from editing/budgets.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/app_view_model.h"
#include "editing/budgets.h"
#include "screens/templates.h"

namespace brellow::web {

// The screen's content: the empty (or syncing) state, or the allocation row with its footer and
// the category budget rows; "Create Budget" only while there is no budget and no cloud import.
TemplateData budgetContentData(AppViewModel& vm);

// The editor sheet's slot; `editor` none: closed. `key` tells one opening from another.
TemplateData budgetSheetData(AppViewModel& vm, const BudgetEditor* editor, const std::string& key);
// "Done" (while it shows) and the category mode's footer, for the answer to a typed amount.
TemplateData budgetEditorUpdateData(AppViewModel& vm, const BudgetEditor& editor, bool withField);

// The amount field's text for a value: empty for 0 (the placeholder shows), else the keypad's
// form, whole units when coins are not displayed.
std::string budgetFieldText(double amount, bool displayCoins);
// What the field's text stands for, or why it is refused. Empty text is 0; without coins the
// amount is rounded to whole units, as the field shows it.
std::variant<double, std::string> readBudgetField(std::string_view typed, bool displayCoins);

}  // namespace brellow::web
