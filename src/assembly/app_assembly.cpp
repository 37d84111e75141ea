/*
 * Gathers the editing, currency and sync functions into one dependencies value and moves it into a
 * new model. The start then repairs the stored data, hands the rates update to a background worker
 * and sends the first load. That worker never touches the model itself: it returns a closure that
 * sends actions to it, or an empty one when there is nothing to show.
 */
#include "assembly/app_assembly.h"

#include "currencies/currency_management.h"
#include "editing/entry_choices.h"
#include "editing/entry_editor.h"
#include "records/migration_manager.h"
#include "sync/cloud_kit_manager.h"
#include "sync/local_only_cloud.h"

namespace brellow {
namespace {

AppHooks appHooks() {
  AppHooks hooks;
  hooks.loadEntry = loadEntryState;
  hooks.saveEntry = saveEntryState;
  hooks.deleteEntry = deleteTransaction;
  hooks.editEntry = applyEntryEdit;
  // The change is tried on a copy, which addCurrency edits in place. When it returns false the
  // copy is dropped and the caller gets none, so the state it passed in is untouched either way.
  hooks.addCurrency = [](const CurrenciesState& current, Context& ctx, const std::string& code) {
    CurrenciesState state = current;
    return addCurrency(state, ctx, code) ? std::optional<CurrenciesState>(std::move(state)) : std::nullopt;
  };
  hooks.removeCurrency = [](const CurrenciesState& current, Context& ctx, const std::string& code) {
    CurrenciesState state = current;
    return removeCurrency(state, ctx, code) ? std::optional<CurrenciesState>(std::move(state)) : std::nullopt;
  };
  hooks.currencies = buildCurrencies;
  return hooks;
}

// Builders that leave the list screens empty; the accounts, the search and the catch-up stay.
AppBuilders withoutListScreens() {
  // Only the builders assigned here are replaced; the others keep what a default AppBuilders
  // holds.
  AppBuilders b;
  b.balance = [](std::optional<std::int64_t>, Context&, const AppPreferences&) { return BalanceState{}; };
  b.balanceAndInsights = [](std::optional<std::int64_t>, Metric, std::int64_t, std::int64_t, Context&,
                            const AppPreferences&) { return BalanceAndInsights{}; };
  b.insights = [](Metric, std::int64_t, std::int64_t, Context&, const AppPreferences&) { return Insights{}; };
  b.entryList = [](Period, const std::optional<Uuid>&, std::int64_t, Context&, const AppPreferences&) {
    return EntryListState{};
  };
  b.recurrings = [](Context&, const AppPreferences&) { return RecurringsState{}; };
  return b;
}

}  // namespace

std::unique_ptr<AppViewModel> makeAppViewModel(Container& container, Preferences& preferences, Runtime& runtime,
                                               const Settings&, ModelContext contextKind,
                                               std::shared_ptr<CloudEventSource> cloud, ListScreens screens) {
  AppViewModel::Dependencies deps{container, preferences, runtime, appHooks()};
  if (screens == ListScreens::none) deps.builders = withoutListScreens();
  if (contextKind == ModelContext::own) deps.context = container.newContext();
  // Must come before the monitor is built, so that it is given a source even when the caller
  // passed none.
  if (!cloud) cloud = std::make_shared<LocalOnlyCloud>();
  deps.cloudKit = std::make_unique<CloudKitManager>(runtime, std::move(cloud));
  return std::make_unique<AppViewModel>(std::move(deps));
}

void runStartSequence(AppViewModel& vm, const CurrencyRatesManager* rates) {
  // The repairs come first so that the load below reads repaired records.
  MigrationManager::runAll(vm.mainContext(), vm.prefs());
  if (rates) startRatesUpdate(vm, *rates);
  vm.send(action::LoadData{});
}

TaskHandle startRatesUpdate(AppViewModel& vm, const CurrencyRatesManager& rates) {
  Container& container = vm.container();
  AppPreferences prefs = vm.prefs();
  std::weak_ptr<bool> alive = vm.aliveToken();
  AppViewModel* model = &vm;
  // The task has its own copies of the rates manager and the preferences, but only a reference to
  // the container, which must therefore outlive it.
  return vm.runtime().background([rates, &container, prefs, alive, model](const CancelToken&) mutable -> Closure {
    const double before = prefs.lastRatesUpdate();
    rates.updateRatesIfNeeded(container, prefs);
    // Only a successful update moves the time; otherwise there is nothing new to show.
    if (prefs.lastRatesUpdate() == before) return {};
    return [alive, model] {
      // The model may be gone by the time this runs. The token tells, and the raw pointer is not
      // used without it.
      if (!alive.lock()) return;
      model->send(action::LoadCurrencies{});
      model->send(action::RefreshScreens{});
    };
  });
}

}  // namespace brellow
