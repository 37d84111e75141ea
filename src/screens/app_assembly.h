#pragma once

// Puts the app model together with what the editing, currency and sync layers do for it.

#include <memory>

#include "core/app_view_model.h"
#include "platform/settings.h"

namespace brellow {

std::unique_ptr<AppViewModel> makeAppViewModel(Container& container, Preferences& preferences, Runtime& runtime,
                                               const Settings& settings);

// The root screen's start: the one-time data repairs, then the first load of every screen.
void runStartSequence(AppViewModel& vm);

}  // namespace brellow
