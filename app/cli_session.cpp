/*
 * Opens what one command run shares (preferences, settings, store, cloud mirror) on first use and
 * keeps it in members. The constructor comes first: it sets up the locale and data folder and
 * sends the log to a file there. Commands normally go through container(), which runs the repairs
 * once before handing out the store. Opening a writable store with a cloud database also attaches
 * the mirror, so storeWithoutRepairs() and mirror() call each other.
 */
#include "cli_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "commands.h"
#include "platform/clock.h"
#include "platform/data_folder.h"
#include "platform/date_text.h"
#include "platform/locale.h"
#include "platform/log.h"
#include "records/container.h"
#include "records/migration_manager.h"
#include "sync/cloud_mirror.h"
#include "sync/hubs.h"
#include "sync/store_hub.h"

namespace brellow::cli {

Session::Session(const GlobalOptions& options) : options_(options) {
  setupLocale(options.locale, options.timeZone);
  std::optional<std::filesystem::path> data;
  if (options.data) data = *options.data;
  dataFolder_ = prepareDataFolder(resolveDataFolder(data));
  // The app's log lines go to a file in the data folder; stderr is kept for the command's own errors.
  const auto logPath = dataFolder_ / "brellow.log";
  // Made readable by the user alone (an existing log keeps its mode).
  if (int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
  auto logFile = std::make_shared<std::ofstream>(logPath, std::ios::app);
  // The lambda shares ownership of the stream, so the file stays open for as long as the sink is
  // installed, even past the Session.
  setLogSink([logFile](const std::string& line) { *logFile << isoDateText(now()) << ' ' << line << std::endl; });
}

Preferences& Session::preferences() {
  if (!preferences_) preferences_ = std::make_unique<Preferences>(dataFolder_ / "preferences.json");
  return *preferences_;
}

AppPreferences& Session::prefs() {
  if (!prefs_) prefs_ = std::make_unique<AppPreferences>(preferences());
  return *prefs_;
}

const Settings& Session::settings() {
  if (!settings_) settings_ = loadSettings(dataFolder_);
  return *settings_;
}

Container& Session::storeWithoutRepairs() {
  if (!store_) {
    try {
      store_ = openStore(dataFolder_ / "store.sqlite");
    } catch (const std::exception& e) {
      std::cerr << "Could not create ModelContainer: " << e.what() << std::endl;
      throw ExitStatus{1};
    }
  }
  Container& store = *store_;
  if (store.isReadOnly() && !readsOnly_) {
    const std::string file = store.path().string();
    throw CommandError(file + " cannot be written, so this command would change nothing: make it writable (chmod u+w " +
                       file + ", and its -wal and -shm files if there are any) and run it again");
  }
  // With a cloud database every save must reach the outbox, whichever command makes it.
  if (!store.isReadOnly() && settings().cloud) mirror();
  return store;
}

void Session::runRepairs() {
  // Set before the work starts, so a run that throws is not started again by a later container().
  repaired_ = true;
  MigrationManager::runAll(storeWithoutRepairs().mainContext(), prefs());
}

std::shared_ptr<CloudMirror> Session::mirror() {
  if (!mirror_ && (settings().cloud || std::filesystem::exists(dataFolder() / kHubFileName))) {
    if (!store_) storeWithoutRepairs();
    // Tested again because the call above may have made the mirror already: with a cloud
    // configured, storeWithoutRepairs() calls back into mirror(), by then with store_ set.
    if (!mirror_)
      if (auto hub = configuredHub(settings(), *store_, dataFolder()))
        mirror_ = std::make_shared<CloudMirror>(*store_, std::move(hub));
  }
  return mirror_;
}

Container& Session::container() {
  if (!repaired_) runRepairs();
  return storeWithoutRepairs();
}

}  // namespace brellow::cli
