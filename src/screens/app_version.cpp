/*
 * Turns the version and build number set at compile time into optional values; an empty text gives
 * none, and so does a build that lacks either macro.
 */
#include "screens/app_version.h"

#include <string_view>

namespace brellow::web {
namespace {

std::optional<std::string> given(std::string_view value) {
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace

AppVersion appVersion() {
#if defined(BRELLOW_VERSION) && defined(BRELLOW_BUILD)
  return {given(BRELLOW_VERSION), given(BRELLOW_BUILD)};
#else
  return {};
#endif
}

}  // namespace brellow::web
