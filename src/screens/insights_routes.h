#pragma once

// The insights screen's form posts: the metric picker, the 1M / 1Y buttons and the slider.

#include <functional>
#include <string_view>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// The insights screen's posts. A field that names nothing valid is refused with 400 and a
// readable message, and the model stays as it was. `isHome`: whether the screen is the root one.
void addInsightsRoutes(RouteTable& routes, const Templates& templates, std::function<bool()> isHome);

}  // namespace brellow::web
