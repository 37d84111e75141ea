#pragma once

// The screens that edit accounts and categories, reached from the settings, and their icon field.

#include <functional>

#include "core/app_view_model.h"
#include "screens/route_table.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// `/accounts…`, `/categories…` and `/emoji`. `frame` gives the page frame's values of a call.
void addRecordScreenRoutes(RouteTable& routes, const Templates& templates,
                           std::function<TemplateData(const RouteCall&)> frame);

}  // namespace brellow::web
