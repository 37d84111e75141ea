#pragma once

// The entry sheet's form posts: opening a new or stored transaction, every control of the
// sheet, and saving. Each answers with the small fragment that changed; a refused input is a
// 400 with a readable message, and the model stays as it was. Main thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

class EntryRoutes {
 public:
  explicit EntryRoutes(const Templates& templates);
  EntryRoutes(const EntryRoutes&) = delete;
  EntryRoutes& operator=(const EntryRoutes&) = delete;

  // The sheet's posts, and the currency picker's search (a GET).
  void addRoutes(RouteTable& routes);

  // The root screen's sheet slot as it stands; fills the editor for an entry sheet it has not
  // loaded yet.
  WebResponse sheetFragment(const std::string& sessionId, AppViewModel& vm);
  TemplateData sheetData(const std::string& sessionId, AppViewModel& vm);
  // The browser's model went: what its sheet kept goes too.
  void forget(const std::string& sessionId) { sessions_.erase(sessionId); }

 private:
  // What the sheet of one browser needs between requests.
  struct Session {
    std::optional<std::string> loadedFor;  // the sheet whose transaction the editor holds
    std::optional<std::string> message;    // a refused save, shown with the sheet
  };
  Session& session(const std::string& sessionId);

  WebResponse render(std::string_view name, const TemplateData& data) const;
  WebResponse refuse(const std::string& message) const;
  WebResponse slot(const std::string& sessionId, AppViewModel& vm);
  WebResponse content(AppViewModel& vm);
  WebResponse amount(AppViewModel& vm);
  WebResponse edited(AppViewModel& vm, const EntryEdit& edit, bool amountOnly = false);

  WebResponse open(const WebRequest& request, const std::string& sessionId, AppViewModel& vm, bool isNew);
  WebResponse save(const std::string& sessionId, AppViewModel& vm);
  enum class Choice { account, transferAccount, category };
  WebResponse chooseRecord(const WebRequest& request, AppViewModel& vm, Choice which);

  const Templates& templates_;
  std::map<std::string, Session, std::less<>> sessions_;
};

}  // namespace brellow::web
