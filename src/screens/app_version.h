#pragma once

// The version of this build, as the settings screen and the feedback mail show it.

#include <optional>
#include <string>

namespace brellow::web {

struct AppVersion {
  std::optional<std::string> shortVersion;  // "0.1"
  std::optional<std::string> build;         // a build number, when the build was given one
};

AppVersion appVersion();

}  // namespace brellow::web
