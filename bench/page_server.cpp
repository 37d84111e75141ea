/*
 * Calls the web app's request handler directly and plays the part of one browser. Construction
 * opens the store, writes the preferences, builds the app and requests the home page once, which
 * yields the session id that later requests carry. servePage then times a request together with
 * the work it leaves in the runtime.
 */
#include "page_server.h"

#include "bench_stores.h"
#include "records/preference_keys.h"

namespace brellow::bench {

PageServer::PageServer(std::size_t entries, bool useAccounts) : PageServer(generatedStore(entries), useAccounts) {}

PageServer::PageServer(const std::filesystem::path& store, bool useAccounts) : container(openStore(store)) {
  preferences = std::make_unique<Preferences>(container->path().parent_path() /
                                              ("page-prefs-" + store.stem().string() + ".json"));
  // Set before the app exists, so that its first request already runs with these choices.
  AppPreferences prefs(*preferences);
  prefs.setOnboarded(true);
  prefs.setUseAccounts(useAccounts);
  app = std::make_unique<web::WebApp>(web::WebApp::Dependencies{
      *container, *preferences, runtime, settings,
      web::Templates::load(std::filesystem::path(BRELLOW_WEB_SOURCE) / "templates"), cloud, std::nullopt});
  web::WebResponse first = get("/");
  // The id lies between the first '=' and the first ';'. In "n=abc; Path=/" these are at 1 and 5,
  // so three characters are taken from position 2: "abc".
  for (const auto& [name, value] : first.headers)
    if (name == "Set-Cookie") session = value.substr(value.find('=') + 1, value.find(';') - value.find('=') - 1);
  runtime.runUntilIdle();
}

web::WebResponse PageServer::get(const std::string& path, std::map<std::string, std::string> params) {
  web::WebRequest r;
  r.path = path;
  r.params = std::move(params);
  // Empty only until the constructor's first request has been answered.
  if (!session.empty()) r.sessionId = session;
  return app->handle(r);
}

web::WebResponse PageServer::post(const std::string& path, std::map<std::string, std::string> params,
                                  std::string upload) {
  web::WebRequest r;
  r.method = "POST";
  r.path = path;
  r.params = std::move(params);
  r.sessionId = session;
  r.htmx = true;
  r.upload = std::move(upload);
  return app->handle(r);
}

void servePage(benchmark::State& state, const std::string& path, std::map<std::string, std::string> params,
               bool useAccounts) {
  PageServer s(static_cast<std::size_t>(state.range(0)), useAccounts);
  for (auto _ : state) {
    web::WebResponse r = s.get(path, params);
    s.runtime.runUntilIdle();
    if (r.status != 200) state.SkipWithError("not answered");
    benchmark::DoNotOptimize(r.body.data());
  }
}

}  // namespace brellow::bench
