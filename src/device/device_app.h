#pragma once

// The app as a device of its own runs it in a browser: one data folder, one app model, one
// thread whose loop the host (the page's worker) drives. Everything it does goes through the same
// functions as the command line and the web screens.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/app_view_model.h"
#include "platform/loop_runtime.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "records/container.h"
#include "records/kinds.h"
#include "records/preference_keys.h"

namespace brellow::device {

// What the device refused or could not do, in words for the user; the store stays as it was.
class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DeviceApp {
 public:
  // Opens (or makes) the folder's preferences and store and the app model on them. Without a
  // locale or zone, the stored language choice applies, else the process's. Throws DeviceError.
  DeviceApp(const std::filesystem::path& dataFolder, const std::optional<std::string>& locale,
            const std::optional<std::string>& timeZone);
  ~DeviceApp();
  DeviceApp(const DeviceApp&) = delete;
  DeviceApp& operator=(const DeviceApp&) = delete;

  bool isOnboarded();
  // The first start without onboarding screens, as `brellow init` makes it; whether it seeded.
  bool firstStart(bool useAccounts);
  // A new transaction of the amount as typed, through the entry editor with its remembered
  // choices, saved as the entry screen's Save does; as `brellow add TYPE AMOUNT`. Returns its id.
  std::string addEntry(EntryType type, const std::string& amountText);
  // The named view state after the part of the start sequence it needs, as `brellow state NAME`
  // prints it.
  nlohmann::ordered_json viewState(const std::string& name);

  LoopRuntime& runtime() { return runtime_; }
  Container& store() { return *store_; }
  Preferences& preferences() { return preferences_; }
  const Settings& settings() const { return settings_; }

 private:
  std::filesystem::path folder_;
  Preferences preferences_;
  AppPreferences prefs_;
  Settings settings_;
  std::unique_ptr<Container> store_;
  LoopRuntime runtime_;  // outlives the model, whose pending work it holds
  std::unique_ptr<AppViewModel> vm_;
};

}  // namespace brellow::device
