#pragma once

// The screens reached from the toolbar and the insights: the entry list (`/entries`, with an
// optional `category` id), the recurrings (`/recurrings`) and the search (`/search`, with the
// searched text as `q`). Each has its own address, so reload, bookmarks and the browser's back
// button land on it again; opening the address sends the screen's load action.

#include <functional>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// "entryList", "recurrings" or "search".
bool isListScreenFragment(std::string_view name);

// The three pages, and the posts of the recurrings' metric picker and the search field. `frame`
// gives the root frame's values (event position, floating bar, sheet, confirmation) of a call.
// A malformed address answers 400.
void addListScreenRoutes(RouteTable& routes, const Templates& templates,
                         std::function<TemplateData(const RouteCall&)> frame);
WebResponse listScreenFragment(const WebRequest& request, std::string_view name, AppViewModel& vm,
                               const Templates& templates);

// The screens' contents as their fragments show them.
TemplateData entryListData(AppViewModel& vm);
TemplateData recurringsData(AppViewModel& vm);
TemplateData searchData(AppViewModel& vm);

}  // namespace brellow::web
