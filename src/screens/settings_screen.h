#pragma once

// The settings screen (`/settings`) with its switches and the danger zone's two actions, and
// the language and region page (`/settings/language`). Main thread.

#include <functional>
#include <string>
#include <string_view>

#include "core/app_view_model.h"
#include "exchange/export_manager.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

class SettingsScreen {
 public:
  struct Dependencies {
    const Templates& templates;
    Preferences& preferences;
    const Settings& settings;
    // After the locale or time zone changed: every model rebuilds its texts.
    std::function<void()> languageChanged;
  };
  explicit SettingsScreen(Dependencies deps);

  // The screen, its language page, and their switches and confirmations. `frame` gives the root
  // frame's values (event position, sheet slot) of a call.
  void addRoutes(RouteTable& routes, std::function<TemplateData(const RouteCall&)> frame);

  // The settings screen's sections, as the page and its fragment show them.
  TemplateData settingsData(const WebRequest& request, AppViewModel& vm) const;
  // The whole settings page; `frame` gets the screen, and a caller may add a sheet to it.
  WebResponse settingsPage(const WebRequest& request, AppViewModel& vm, TemplateData frame) const;
  // How the download writes its cells: safe for spreadsheets unless the user switched it off.
  ExportOptions exportOptions() const;

 private:
  WebResponse render(std::string_view name, const TemplateData& data, int status = 200) const;
  WebResponse refuse(const std::string& message) const;
  WebResponse content(const WebRequest& request, AppViewModel& vm) const;
  WebResponse languagePage(AppViewModel& vm, TemplateData frame) const;
  WebResponse shown(const WebRequest& request, AppViewModel& vm, TemplateData frame, bool language);
  WebResponse chooseLanguage(const WebRequest& request, AppViewModel& vm);
  TemplateData languageData(AppViewModel& vm) const;

  const Templates& templates_;
  Preferences& preferences_;
  const Settings& settings_;
  std::function<void()> languageChanged_;
};

}  // namespace brellow::web
