#pragma once

// The insights screen's form posts: the metric picker, the 1M / 1Y buttons and the slider.

#include <string_view>

#include "core/app_view_model.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

bool isInsightsRoute(std::string_view path);

// Answers one POST of `isInsightsRoute`. A field that names nothing valid is refused with 400 and
// a readable message, and the model stays as it was. `isHome`: the screen is the root screen.
WebResponse insightsRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates, bool isHome);

}  // namespace brellow::web
