#pragma once

// The balance screen's form posts: the chart period, the account picker, more feed rows, and the
// row's "Delete" that asks for the delete confirmation.

#include <string_view>

#include "core/app_view_model.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

bool isBalanceRoute(std::string_view path);

// Answers one POST of `isBalanceRoute` for the browser's model. A field that names nothing valid
// is refused with 400 and a readable message, and the model stays as it was.
WebResponse balanceRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates);

}  // namespace brellow::web
