#pragma once

// The balance screen's form posts: the chart period, the account picker, more feed rows, and the
// row's "Delete" that asks for the delete confirmation.

#include <string_view>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The balance screen's posts, for the browser's model. A field that names nothing valid is
// refused with 400 and a readable message, and the model stays as it was.
void addBalanceRoutes(RouteTable& routes, const Templates& templates);

}  // namespace brellow::web
