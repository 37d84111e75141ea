#pragma once

// The app model's view states by name, as JSON: `brellow state NAME` and GET /api/state/NAME.

#include <optional>
#include <string>
#include <vector>

#include "core/app_view_model.h"
#include "core/view_state_json.h"

namespace brellow {

const std::vector<std::string>& viewStateNames();

// The state's JSON, or none for an unknown name. The recurrings load first, as their screen
// does when it appears.
std::optional<Json> viewStateJson(AppViewModel& vm, const std::string& name);

}  // namespace brellow
