#pragma once

// What the entry sheet shows, from the app model's editor state: the header, the amount with
// its currency menu, the note, the selectors with the save button, the keypad, and the sheets
// of the editor (account or category picker, date, currency picker). Texts come from the
// string table, money from the money layer.

#include <optional>
#include <string>

#include "core/app_view_model.h"
#include "screens/templates.h"

namespace brellow::web {

// The sheet slot of the root screen: closed, or the entry sheet of the model's `sheet`.
// `message` is a refusal to show in the sheet.
TemplateData entrySheetData(AppViewModel& vm, const std::optional<std::string>& message);

// The inside of an open entry sheet.
TemplateData entryContentData(AppViewModel& vm, const std::optional<std::string>& message);

// The amount above the keypad, and the selectors (whose budget preview follows the amount).
TemplateData entryAmountData(AppViewModel& vm);
TemplateData entryControlsData(AppViewModel& vm);

// A currency picker's rows (the entry sheet's and the currency screen's): the currencies not
// yet selected that match `query`.
TemplateData currencyRowsData(AppViewModel& vm, const std::string& query);

// A refusal as a small alert.
TemplateData toastData(const std::string& message);

}  // namespace brellow::web
