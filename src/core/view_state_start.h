#pragma once

// The start sequence cut down to what one view state shows, for a process that prints that
// state and ends: the data repairs and the catch-up of repeating transactions always run (they
// change the store), then only the builds behind the named state.

#include <string>

#include "core/app_view_model.h"

namespace brellow {

// Runs the repairs and the catch-up, then sends the actions that fill the named state; work the
// model leaves in the background is the caller's to wait for.
void startForViewState(AppViewModel& vm, const std::string& name);

}  // namespace brellow
