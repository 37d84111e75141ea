/*
 * Hands the requests for accounts, categories and the icon field on to the code that answers each
 * of them.
 */
#include "screens/record_screens.h"

#include "screens/accounts_screen.h"
#include "screens/categories_screen.h"
#include "screens/emoji_picker.h"
#include "screens/record_forms.h"

namespace brellow::web {

bool isRecordScreenPath(std::string_view path) {
  return path == "/emoji" || isAccountsScreenPath(path) || isCategoriesScreenPath(path);
}

WebResponse recordScreenRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                              TemplateData frame) {
  if (request.path == "/emoji")
    return request.method == "GET" ? keepEmojiAnswer(request) : methodNotAllowed(templates, true);
  if (isAccountsScreenPath(request.path)) return accountsScreenRoute(request, vm, templates, std::move(frame));
  // Takes every path that was not matched above, so callers have to ask isRecordScreenPath before
  // they come here.
  return categoriesScreenRoute(request, vm, templates, std::move(frame));
}

}  // namespace brellow::web
