#pragma once

#include <string_view>

#include "core/app_view_model.h"
#include "platform/object_store.h"

namespace brellow {

// Saves the context; on failure logs `failure` followed by the reason and returns false, the
// changes staying pending in the context.
bool saveOrLog(Context& ctx, std::string_view failure);

// Saves the changes of one edit made from an editor's state. On failure it logs `failure` and the
// reason, drops the changes (the editor still holds what the user typed, so trying again starts
// clean) and answers why, as the user should read it.
ChangeResult saveOrReport(Context& ctx, std::string_view failure);

}  // namespace brellow
