#pragma once

// The entry sheet's form posts: opening a new or stored transaction, every control of the
// sheet, and saving. Each answers with the small fragment that changed; a refused input is a
// 400 with a readable message, and the model stays as it was. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "platform/runtime.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

class EntryRoutes {
 public:
  // How long the sheet is closed before the save runs, so the sheet leaves before the feed moves.
  static constexpr std::chrono::milliseconds kSaveDelay{400};

  EntryRoutes(const Templates& templates, Runtime& runtime);
  ~EntryRoutes();
  EntryRoutes(const EntryRoutes&) = delete;
  EntryRoutes& operator=(const EntryRoutes&) = delete;

  static bool handles(std::string_view path);
  WebResponse handle(const WebRequest& request, const std::string& sessionId, AppViewModel& vm);

  // The root screen's sheet slot as it stands; fills the editor for an entry sheet it has not
  // loaded yet.
  WebResponse sheetFragment(const std::string& sessionId, AppViewModel& vm);
  TemplateData sheetData(const std::string& sessionId, AppViewModel& vm);
  // Runs every save still waiting for its sheet to leave, for a server that stops: the user saw
  // the sheet close and counts on the save.
  void savePending();

 private:
  // What the sheet of one browser needs between requests.
  struct Session {
    std::optional<std::string> loadedFor;  // the sheet whose transaction the editor holds
    std::optional<std::string> message;    // a refused save, shown when the sheet comes back
    struct Pending {
      ContentSheet::EntryCase sheet;
      TimerHandle timer;
      AppViewModel* vm = nullptr;
      std::weak_ptr<bool> modelAlive;
    };
    std::optional<Pending> pending;  // a save waiting for the sheet to leave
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
  void runPendingSave(const std::string& sessionId);

  const Templates& templates_;
  Runtime& runtime_;
  std::map<std::string, Session, std::less<>> sessions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brellow::web
