#include "core/view_state_start.h"

#include "records/migration_manager.h"

namespace brellow {

void startForViewState(AppViewModel& vm, const std::string& name) {
  MigrationManager::runAll(vm.mainContext(), vm.prefs());
  vm.send(action::MaterializeRecurringEntries{});
  if (name == "balance") {
    if (vm.prefs().useAccounts()) vm.send(action::LoadBalance{});
  } else if (name == "monthly" || name == "yearly") {
    vm.send(action::UpdateInsights{});
  } else if (name == "currencies") {
    vm.send(action::LoadCurrencies{});
  } else if (name == "accounts") {
    vm.send(action::LoadAccounts{});
  }
  // The recurrings load when their state is read; the entry list, the search and the entry
  // editor start empty.
}

}  // namespace brellow
