#pragma once

// The web app in-process over a test store, with one browser session: what the screen tests
// drive. A fixture derives from it after `StoreSetup`, so that the app goes before the store.

#include <map>
#include <memory>
#include <string>

#include "platform/manual_runtime.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "records/container.h"
#include "screens/web_app.h"
#include "sync/local_only_cloud.h"

namespace brellow::test {

struct WebHarness {
  ManualRuntime runtime;
  LocalOnlyCloud cloud;
  Settings settings;
  std::unique_ptr<web::WebApp> app;
  std::string session;
  bool htmx = false;      // requests come as htmx sends them
  std::string userAgent;  // sent with every request

  // Makes the app and keeps the session that a first GET of `firstPath` opens; returns its answer.
  web::WebResponse start(Container& store, Preferences& prefs, const std::string& firstPath = "/");
  web::WebResponse handle(const std::string& method, const std::string& path,
                          std::map<std::string, std::string> params = {}, std::string upload = {});
  // The app model of the session.
  AppViewModel& model();
};

bool has(const std::string& body, const std::string& part);

}  // namespace brellow::test
