#pragma once

// The CSV exchange in the browser: `/export` downloads every transaction, `/import` opens the
// import sheet over the settings screen (choose or drop a file, see what it holds, save it), and
// `/import/template` downloads the template. Reading and saving a file run on a worker, so a
// big file leaves every page answering; the sheet asks for its state until the work is done.
// Main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "exchange/import_view_model.h"
#include "platform/date.h"
#include "platform/runtime.h"
#include "screens/route_table.h"
#include "screens/settings_screen.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

class ImportScreen {
 public:
  ImportScreen(const Templates& templates, Runtime& runtime, const SettingsScreen& settings);
  ~ImportScreen();
  ImportScreen(const ImportScreen&) = delete;
  ImportScreen& operator=(const ImportScreen&) = delete;

  // `/export`, `/import…`. `frame` gives the root frame's values of a call, for the page of `/import`.
  void addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame);
  // The browser left the sheet: what it read is let go.
  void forget(const std::string& sessionId);
  // Lets go of sheets left untouched for kSheetIdle (a read or save under way is kept).
  void sweep(Date now);

  // A read file can take tens of megabytes: few are kept, and not for long.
  static constexpr std::chrono::minutes kSheetIdle{5};
  static constexpr std::size_t kMaxReadSheets = 3;
  std::size_t sheetCount() const { return sheets_.size(); }

 private:
  // One opening of the sheet.
  struct Sheet {
    ImportViewModel model;
    Date touched{};
  };
  using SheetPtr = std::shared_ptr<Sheet>;

  WebResponse render(std::string_view name, const TemplateData& data, int status = 200) const;
  WebResponse body(const SheetPtr& sheet) const;
  TemplateData sheetData(const Sheet& sheet) const;
  WebResponse download(std::string text, const std::string& fileName) const;
  WebResponse exportFile(AppViewModel& vm) const;
  WebResponse read(const WebRequest& request, const SheetPtr& sheet, AppViewModel& vm);
  WebResponse save(const SheetPtr& sheet, AppViewModel& vm);
  WebResponse status(const std::string& sessionId, AppViewModel& vm);
  WebResponse openSheet(const WebRequest& request, const std::string& sessionId, AppViewModel& vm, TemplateData frame);
  // Room for one more read file; false when every kept one is busy.
  bool makeRoomForRead(const SheetPtr& reading);

  const Templates& templates_;
  Runtime& runtime_;
  const SettingsScreen& settings_;
  std::map<std::string, SheetPtr, std::less<>> sheets_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brellow::web
