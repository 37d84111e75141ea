#pragma once

#include <functional>

// The budget screen (`/budget`) and its editor sheet: the page, its two fragments ("budget" for
// the content, "budgetSheet" for the editor's slot) and the form posts of the screen and the
// editor. The editor's typed amount and focus are the sheet's own presentation state, kept per
// browser; the budget and category budgets change only through editing/budgets, and each
// change that went through sends `updateData`. Main thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "editing/budgets.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

class BudgetRoutes {
 public:
  explicit BudgetRoutes(const Templates& templates);

  static bool isFragment(std::string_view name);
  // The page (`/budget`) and its posts. `frame` gives the root frame's values of a call.
  void addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame);

  // `frame` holds the root frame's values (event position). Hides the floating bar, as the
  // screen does each time it is shown.
  WebResponse page(const std::string& sessionId, AppViewModel& vm, TemplateData frame);
  WebResponse fragment(std::string_view name, const std::string& sessionId, AppViewModel& vm);
  // The browser's model went: its editor goes too.
  void forget(const std::string& sessionId) { sessions_.erase(sessionId); }

 private:
  struct Session {
    std::optional<BudgetEditor> editor;
    std::string openedFor;  // the sheet identity the editor was opened for
    unsigned opening = 0;   // tells one opening of the same sheet from the next
  };

  // The editor of the budget sheet the model presents, opened anew when the model presents
  // one this browser's editor does not hold; none while no budget sheet is presented.
  BudgetEditor* editorOf(const std::string& sessionId, AppViewModel& vm);
  std::string keyOf(const std::string& sessionId) const;

  WebResponse render(std::string_view name, const TemplateData& data) const;
  WebResponse refuse(const std::string& message) const;
  WebResponse slot(const std::string& sessionId, AppViewModel& vm);
  WebResponse content(AppViewModel& vm);

  WebResponse open(const std::string& sessionId, AppViewModel& vm, BudgetEditMode mode);
  WebResponse openCategory(const WebRequest& request, const std::string& sessionId, AppViewModel& vm);
  WebResponse typed(const WebRequest& request, const std::string& sessionId, AppViewModel& vm, bool done);
  WebResponse cancel(const std::string& sessionId, AppViewModel& vm);
  WebResponse deleteBudget(AppViewModel& vm);
  WebResponse removeCategoryBudget(const WebRequest& request, AppViewModel& vm);

  const Templates& templates_;
  std::map<std::string, Session, std::less<>> sessions_;
};

}  // namespace brellow::web
