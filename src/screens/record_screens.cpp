/*
 * Puts the routes of the accounts screens, the categories screens and the emoji picker into one
 * table.
 */
#include "screens/record_screens.h"

#include "screens/accounts_screen.h"
#include "screens/categories_screen.h"
#include "screens/emoji_picker.h"

namespace brellow::web {

void addRecordScreenRoutes(RouteTable& routes, const Templates& templates,
                           std::function<TemplateData(const RouteCall&)> frame) {
  addAccountsScreenRoutes(routes, templates, frame);
  addCategoriesScreenRoutes(routes, templates, frame);
  // The emoji answer needs only the request.
  routes.get("/emoji", [](const RouteCall& c) { return keepEmojiAnswer(c.request); });
}

}  // namespace brellow::web
