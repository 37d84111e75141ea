#pragma once

// The categories screen (`/categories`, `?type=income` for the income categories): the
// categories of one type, the category editor sheet, the delete confirmation and reordering.

#include <functional>
#include <string_view>

#include "core/app_view_model.h"
#include "records/records.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The screen's addresses. `frame` gives the page frame's values of a call.
void addCategoriesScreenRoutes(RouteTable& routes, const Templates& templates,
                               std::function<TemplateData(const RouteCall&)> frame);

// The list of the categories of `type`, as the screen shows it. Throws StoreError.
TemplateData categoriesListData(Context& ctx, CategoryType type);

}  // namespace brellow::web
