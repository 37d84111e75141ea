#pragma once

// The screens that edit accounts and categories, reached from the settings, and their icon field.

#include <string_view>

#include "core/app_view_model.h"
#include "screens/templates.h"
#include "screens/web_types.h"

namespace brellow::web {

// `/accounts…`, `/categories…` and `/emoji`.
bool isRecordScreenPath(std::string_view path);

// `frame` holds the page frame's values (event position and the app's name).
WebResponse recordScreenRoute(const WebRequest& request, AppViewModel& vm, const Templates& templates,
                              TemplateData frame);

}  // namespace brellow::web
