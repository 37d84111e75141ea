#pragma once

#include <string_view>

#include "platform/object_store.h"

namespace brellow {

// Saves the context; on failure logs `failure` followed by the reason and returns false, the
// changes staying pending in the context.
bool saveOrLog(Context& ctx, std::string_view failure);

}  // namespace brellow
