/*
 * Builds the app model with its hooks for currencies and entries, and runs the work that follows
 * at the start. The hooks let the model call the editing and currency code through plain
 * functions. At the start the data repairs run first, then a rates update may begin in the
 * background, and the first load is sent without waiting for it; new rates reach the model later
 * through a closure of their own.
 */
#include "screens/app_assembly.h"

#include "currencies/currency_management.h"
#include "editing/entry_editor.h"
#include "records/migration_manager.h"
#include "sync/cloud_kit_manager.h"
#include "sync/local_only_cloud.h"

namespace brellow {
namespace {

// Both hooks work on a copy of the currencies state and hand it back just when the call reports a
// change, so a refused change leaves the model's state alone and starts no animation.
AppHooks currencyHooks() {
  AppHooks hooks;
  hooks.addCurrency = [](AppViewModel& vm, Currency* currency) {
    CurrenciesState state = vm.currencies();
    if (addCurrency(state, vm.mainContext(), currency)) vm.setCurrencies(std::move(state), Animation::standard);
  };
  hooks.removeCurrency = [](AppViewModel& vm, Currency* currency) {
    CurrenciesState state = vm.currencies();
    if (removeCurrency(state, vm.mainContext(), currency)) vm.setCurrencies(std::move(state), Animation::standard);
  };
  hooks.currencies = buildCurrencies;
  return hooks;
}

}  // namespace

std::unique_ptr<AppViewModel> makeAppViewModel(Container& container, Preferences& preferences, Runtime& runtime,
                                               const Settings&) {
  AppViewModel::Dependencies deps{container, preferences, runtime, currencyHooks()};
  deps.cloudKit = std::make_unique<CloudKitManager>(runtime, std::make_shared<LocalOnlyCloud>());
  deps.hooks.saveEntry = [](AppViewModel& vm, const std::shared_ptr<Entry>& entry) {
    if (entry) saveEntry(vm, *entry);
  };
  deps.hooks.deleteEntry = [](AppViewModel& vm) { deleteEntry(vm); };
  return std::make_unique<AppViewModel>(std::move(deps));
}

void runStartSequence(AppViewModel& vm, const CurrencyRatesManager* rates) {
  // The repairs come before the first load, so the screens are filled from repaired records. A
  // null `rates` simply skips the update.
  MigrationManager::runAll(vm.mainContext(), vm.prefs());
  if (rates) startRatesUpdate(vm, *rates);
  vm.send(action::LoadData{});
}

TaskHandle startRatesUpdate(AppViewModel& vm, const CurrencyRatesManager& rates) {
  Container& container = vm.container();
  AppPreferences prefs = vm.prefs();
  // The model may be gone by the time the update ends. The returned closure checks this token
  // before it touches the plain pointer `model`. The token says nothing about the container, which
  // is captured by reference and has to outlive the task.
  std::weak_ptr<bool> alive = vm.aliveToken();
  AppViewModel* model = &vm;
  return vm.runtime().background([rates, &container, prefs, alive, model](const CancelToken&) mutable -> Closure {
    const double before = prefs.lastRatesUpdate();
    rates.updateRatesIfNeeded(container, prefs);
    // Only a successful update moves the time; otherwise there is nothing new to show.
    if (prefs.lastRatesUpdate() == before) return {};
    // Currencies are loaded before the screens are refreshed, so that the refresh works with the
    // new rates. An empty closure, as returned above, leaves the model untouched.
    return [alive, model] {
      if (!alive.lock()) return;
      model->send(action::LoadCurrencies{});
      model->refreshScreens();
    };
  });
}

}  // namespace brellow
