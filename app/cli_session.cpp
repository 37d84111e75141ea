#include "cli_session.h"

#include "platform/data_folder.h"
#include "platform/locale.h"
#include "records/container.h"

namespace brellow::cli {

Session::Session(const GlobalOptions& options) {
  setupLocale(options.locale, options.timeZone);
  std::optional<std::filesystem::path> data;
  if (options.data) data = *options.data;
  dataFolder_ = prepareDataFolder(resolveDataFolder(data));
  setSharedStoreFile(dataFolder_ / "store.sqlite");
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

Container& Session::container() { return sharedModelContainer(); }

}  // namespace brellow::cli
