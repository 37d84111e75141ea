#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/object_store.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "records/container.h"
#include "records/preference_keys.h"
#include "sync/cloud_mirror.h"

namespace brellow::cli {

struct GlobalOptions {
  std::optional<std::string> data;
  std::optional<std::string> locale;
  std::optional<std::string> timeZone;
};

// What every command needs, opened on first use: locale and time zone, the data folder,
// its preferences, settings and store.
class Session {
 public:
  explicit Session(const GlobalOptions& options);

  const std::filesystem::path& dataFolder() const { return dataFolder_; }
  const GlobalOptions& options() const { return options_; }
  Preferences& preferences();
  AppPreferences& prefs();
  const Settings& settings();
  // The store as the root screen finds it: the one-time data repairs have run. When the store
  // cannot be opened it says why on stderr and throws ExitStatus.
  Container& container();
  // The store before any repair, for the first start, which repairs after seeding.
  Container& storeWithoutRepairs();
  void runRepairs();
  // The repairs ran elsewhere (the first start runs them on the seeded data).
  void markRepaired() { repaired_ = true; }
  // The cloud mirror when a cloud database is configured, else none.
  std::shared_ptr<CloudMirror> mirror();

  // A command that only reads works on a store that cannot be written; any other command is
  // refused there before it changes anything.
  void setReadsOnly(bool readsOnly) { readsOnly_ = readsOnly; }

 private:
  GlobalOptions options_;
  std::filesystem::path dataFolder_;
  std::unique_ptr<Container> store_;
  std::unique_ptr<Preferences> preferences_;
  std::unique_ptr<AppPreferences> prefs_;
  std::optional<Settings> settings_;
  std::shared_ptr<CloudMirror> mirror_;
  bool repaired_ = false;
  bool readsOnly_ = false;
};

// An error a command reports as one line on stderr with a non-zero exit.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brellow::cli
