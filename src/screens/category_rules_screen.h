#pragma once

// The category rules of bank files (`/settings/rules`): a note that contains a text gets a
// category, the first rule that matches deciding. The list in its order with each rule's
// removal and moves, and a form that adds one. The rules live in the data folder's
// bank-import.json beside the remembered mappings. Main thread.

#include <functional>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

class CategoryRulesScreen {
 public:
  explicit CategoryRulesScreen(const Templates& templates) : templates_(templates) {}
  void addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame);

 private:
  TemplateData rulesData(AppViewModel& vm) const;
  WebResponse content(AppViewModel& vm) const;
  WebResponse change(const WebRequest& request, AppViewModel& vm, std::string_view what);

  const Templates& templates_;
};

}  // namespace brellow::web
