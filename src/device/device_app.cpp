/*
 * Runs the app model on one data folder and offers the few operations a host calls directly: the
 * first start, adding a transaction and reading a view state. Each of these passes its work to
 * shared functions or sends actions to the model, then runs the loop until idle, so that the
 * result is read after the queued work. Refusals and failures that are foreseen here leave as
 * DeviceError, whose text the host can show.
 */
#include "device/device_app.h"

#include "assembly/app_assembly.h"
#include "assembly/first_start.h"
#include "assembly/state_api.h"
#include "core/view_state_start.h"
#include "editing/amount_keypad.h"
#include "editing/entry_editor.h"
#include "editing/input_rules.h"
#include "platform/data_folder.h"
#include "platform/locale.h"
#include "screens/language_settings.h"
#include "sync/local_only_cloud.h"

namespace brellow::device {
namespace {

// The wrappers here exist because the constructor's initializers call them: a failure while a
// member is being made is turned into DeviceError at its source.
std::filesystem::path preparedFolder(const std::filesystem::path& folder) {
  try {
    return prepareDataFolder(folder);
  } catch (const DataFolderError& e) {
    throw DeviceError(e.what());
  }
}

std::unique_ptr<Container> openedStore(const std::filesystem::path& file) {
  try {
    return openStore(file);
  } catch (const StoreError& e) {
    throw DeviceError(std::string("The store could not be opened: ") + e.what());
  }
}

// InputError holds a message when the input is refused and is empty when it is fine.
void require(const InputError& error) {
  if (error) throw DeviceError(*error);
}

}  // namespace

// The members are built in the order the class declares them, and that order matters: the folder
// must be prepared before the preferences, settings and store are opened inside it.
DeviceApp::DeviceApp(const std::filesystem::path& dataFolder, const std::optional<std::string>& locale,
                     const std::optional<std::string>& timeZone)
    : folder_(preparedFolder(dataFolder)),
      preferences_(folder_ / "preferences.json"),
      prefs_(preferences_),
      settings_(loadSettings(folder_)),
      store_(openedStore(folder_ / "store.sqlite")) {
  try {
    setupLocale(locale, timeZone);
  } catch (const std::invalid_argument& e) {
    throw DeviceError(e.what());
  }
  // The two flags say whether the caller named a locale or a zone itself, so that the stored
  // choice does not replace what was asked for. This comes before the model is made, which
  // therefore starts with the final language.
  web::applyStoredLanguage(preferences_, locale.has_value(), timeZone.has_value());
  vm_ = makeAppViewModel(*store_, preferences_, runtime_, settings_, ModelContext::shared);
}

// Members go in reverse order of declaration: the model first, then the loop, then the store and
// preferences it was built on.
DeviceApp::~DeviceApp() = default;

bool DeviceApp::isOnboarded() { return prefs_.isOnboarded(); }

bool DeviceApp::firstStart(bool useAccounts) {
  // A browser device starts on its own store; the server's cloud comes with the next step.
  LocalOnlyCloud local;
  const FirstStart start = seedUnlessInCloud(*store_, local, localeCurrencyCode());
  // Thrown before finishFirstStart, so the closing step is not taken for a start that has not been
  // decided.
  if (start == FirstStart::waiting) throw DeviceError("The first start could not ask the cloud.");
  finishFirstStart(*store_, prefs_, start, useAccounts);
  runtime_.runUntilIdle();
  return start == FirstStart::seeded;
}

// The text is checked before the model hears of it. Then the order is fixed: NewEntry opens the
// editor and gives the id, LoadEntry fills it, EditEntry sets the amount, and only a state that
// passes entryStateError is saved.
std::string DeviceApp::addEntry(EntryType type, const std::string& amountText) {
  require(amountTextError(amountText));
  // The editor saves an amount of 0; an action that records nothing is a mistake.
  if (amountFromText(amountText) == 0) throw DeviceError("A new transaction needs an amount above 0.");
  AppViewModel& vm = *vm_;
  const Uuid id = vm.send(action::NewEntry{std::nullopt, type}).id.value();
  if (!vm.send(action::LoadEntry{}).done) throw DeviceError("The store could not be read.");
  if (auto refused = vm.send(action::EditEntry{edit::Amount{amountText}}).refused) throw DeviceError(*refused);
  require(entryStateError(vm.entry()));
  vm.send(action::SaveEntry{id});
  // The outcome of the save is read from lastChange only after the loop has run, so work that the
  // save left there is counted.
  runtime_.runUntilIdle();
  if (!vm.lastChange()) {
    // The user's words: the store's own may name files.
    throw DeviceError(*vm.lastChange().error);
  }
  return id.toString();
}

nlohmann::ordered_json DeviceApp::viewState(const std::string& name) {
  // The name is not checked beforehand: an unknown one shows itself only when viewStateJson
  // returns nothing, after the start step and the loop have run.
  startForViewState(*vm_, name);
  runtime_.runUntilIdle();
  auto json = viewStateJson(*vm_, name);
  if (!json) throw DeviceError("No view state is named " + name + ".");
  return *json;
}

}  // namespace brellow::device
