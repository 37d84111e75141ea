#include "screens/app_assembly.h"

#include "editing/entry_editor.h"

namespace brellow {

std::unique_ptr<AppViewModel> makeAppViewModel(Container& container, Preferences& preferences, Runtime& runtime,
                                               const Settings&) {
  AppViewModel::Dependencies deps{container, preferences, runtime};
  deps.hooks.saveEntry = [](AppViewModel& vm, const std::shared_ptr<Entry>& entry) {
    if (entry) saveEntry(vm, *entry);
  };
  deps.hooks.deleteEntry = [](AppViewModel& vm) { deleteEntry(vm); };
  return std::make_unique<AppViewModel>(std::move(deps));
}

void runStartSequence(AppViewModel& vm) { vm.send(action::LoadData{}); }

}  // namespace brellow
