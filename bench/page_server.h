#pragma once

// The web app's handler in-process over a generated store, with one browser session whose
// model has loaded: what the page benchmarks ask.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/manual_runtime.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "records/container.h"
#include "screens/web_app.h"
#include "sync/local_only_cloud.h"

namespace brellow::bench {

struct PageServer {
  std::unique_ptr<Container> container;
  std::unique_ptr<Preferences> preferences;
  ManualRuntime runtime;
  LocalOnlyCloud cloud;
  Settings settings;
  std::unique_ptr<web::WebApp> app;
  std::string session;

  // Over the generated store of that many transactions. `useAccounts` false makes insights the
  // home screen.
  explicit PageServer(std::size_t entries, bool useAccounts = true);
  // Over the store at that path.
  explicit PageServer(const std::filesystem::path& store, bool useAccounts = true);

  web::WebResponse get(const std::string& path, std::map<std::string, std::string> params = {});
  web::WebResponse post(const std::string& path, std::map<std::string, std::string> params = {},
                        std::string upload = {});
};

// Rounds of one page on a warm session over the generated store of `state.range(0)`
// transactions, each counted until the model's own loads that the page starts have finished.
void servePage(benchmark::State& state, const std::string& path, std::map<std::string, std::string> params = {},
               bool useAccounts = true);

}  // namespace brellow::bench
