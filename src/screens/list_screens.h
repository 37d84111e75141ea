#pragma once

// The screens reached from the toolbar and the insights: the entry list (`/entries`, with an
// optional `category` id), the recurrings (`/recurrings`) and the search (`/search`, with the
// searched text as `q`). Each has its own address, so reload, bookmarks and the browser's back
// button land on it again; opening the address sends the screen's load action.

#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

bool isListScreenPage(std::string_view path);
bool isListScreenPost(std::string_view path);
// "entryList", "recurrings" or "search".
bool isListScreenFragment(std::string_view name);

// The page for a GET of `isListScreenPage`. `frame` holds the root frame's values (event
// position, floating bar, sheet, confirmation). A malformed address answers 400.
WebResponse listScreenPage(const WebRequest& request, AppViewModel& vm, const Templates& templates, TemplateData frame);
// A POST of `isListScreenPost`: the recurrings' metric picker, or the search field's text.
WebResponse listScreenPost(const WebRequest& request, AppViewModel& vm, const Templates& templates);
WebResponse listScreenFragment(const WebRequest& request, std::string_view name, AppViewModel& vm,
                               const Templates& templates);

// The screens' contents as their fragments show them.
TemplateData entryListData(AppViewModel& vm);
TemplateData recurringsData(AppViewModel& vm);
TemplateData searchData(AppViewModel& vm);

}  // namespace brellow::web
