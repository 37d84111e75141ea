#pragma once

// The accounts screen (`/accounts`): the total of the active accounts, the active and inactive
// accounts, the account editor sheet, the delete confirmation and reordering. It edits the stored
// accounts through the editing layer on the browser's own context, then sends what the screen
// sends the app model.

#include <functional>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The screen's addresses. `frame` gives the page frame's values of a call.
void addAccountsScreenRoutes(RouteTable& routes, const Templates& templates,
                             std::function<TemplateData(const RouteCall&)> frame);

// The list as the screen shows it, from the app model's accounts overview.
TemplateData accountsListData(AppViewModel& vm);

}  // namespace brellow::web
