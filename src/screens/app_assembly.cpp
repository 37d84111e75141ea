#include "screens/app_assembly.h"

namespace brellow {

std::unique_ptr<AppViewModel> makeAppViewModel(Container& container, Preferences& preferences, Runtime& runtime,
                                               const Settings&) {
  AppViewModel::Dependencies deps{container, preferences, runtime};
  return std::make_unique<AppViewModel>(std::move(deps));
}

void runStartSequence(AppViewModel& vm) { vm.send(action::LoadData{}); }

}  // namespace brellow
