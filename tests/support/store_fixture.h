#pragma once

// What most tests need: a store in a temporary folder with its preferences, a clock that
// stands still, and the log lines the code under test writes.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/preferences.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "support/captured_log.h"
#include "support/pinned_clock.h"
#include "support/temp_dir.h"

namespace brellow::test {

// A fixture class may derive from it to hold these as its own members.
struct StoreSetup {
  TempDir dir;
  std::unique_ptr<Container> store = openStore(dir / "store.sqlite");
  Context& ctx = store->mainContext();
  Preferences prefStore{dir / "preferences.json"};
  AppPreferences prefs{prefStore};
};

// Runs SQL on the store file through a connection of its own (triggers that make saves fail).
void execOnFile(const std::filesystem::path& file, const std::string& sql);

}  // namespace brellow::test
