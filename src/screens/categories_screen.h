#pragma once

// The categories screen (`/categories`, `?type=income` for the income categories): the
// categories of one type, the category editor sheet, the delete confirmation and reordering.

#include <string_view>

#include "core/app_view_model.h"
#include "records/records.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

bool isCategoriesScreenPath(std::string_view path);

WebResponse categoriesScreenRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                                  TemplateData frame);

// The list of the categories of `type`, as the screen shows it. Throws StoreError.
TemplateData categoriesListData(Context& ctx, CategoryType type);

}  // namespace brellow::web
