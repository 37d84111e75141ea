/*
 * Drives the web app in-process as one browser would. start() builds the app and keeps the session
 * cookie of the first answer, and handle() then sends that session with each request, so start()
 * must come before handle() and model().
 */
#include "support/web_harness.h"

#include "platform/clock.h"

namespace brellow::test {

web::WebResponse WebHarness::start(Container& store, Preferences& prefs, const std::string& firstPath) {
  app = std::make_unique<web::WebApp>(web::WebApp::Dependencies{
      store, prefs, runtime, settings, web::Templates::load(std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates"),
      cloud, std::nullopt});
  web::WebResponse first = handle("GET", firstPath);
  // Takes the text between the first '=' and the first ';': "s=abc; Path=/" gives 5 - 1 - 1 = 3
  // characters from position 2, "abc".
  for (const auto& [name, value] : first.headers)
    if (name == "Set-Cookie") session = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
  return first;
}

web::WebResponse WebHarness::handle(const std::string& method, const std::string& path,
                                    std::map<std::string, std::string> params, std::string upload) {
  web::WebRequest r;
  r.method = method;
  r.path = path;
  r.params = std::move(params);
  r.upload = std::move(upload);
  r.htmx = htmx;
  r.userAgent = userAgent;
  if (!session.empty()) r.sessionId = session;
  return app->handle(r);
}

AppViewModel& WebHarness::model() { return app->sessions().model(*app->sessions().find(session, now())); }

bool has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

}  // namespace brellow::test
