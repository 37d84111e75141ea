#pragma once

// The in-browser device as `brellow serve --device` hands it out: the module, its worker and
// service worker, ICU's data (web/device/ and the WebAssembly build, build-wasm/device/), under
// /device/ with hashed names like the static files; the shell page that starts it at "/"; and the
// service worker's script with the list of every file a start needs, so that a new version is
// seen by its bytes and fetched once, then started from the browser's cache, offline too.

#include <filesystem>
#include <optional>
#include <string>

#include "server/static_files.h"

namespace brellow::web {

struct DeviceFiles {
  StaticFiles files;          // below /device/
  std::string shell;          // the page at "/"
  std::string serviceWorker;  // /device/sw.js
  std::string version;        // changes with any file a start needs

  // Throws std::runtime_error naming what is missing.
  static DeviceFiles load(const std::filesystem::path& folder, const StaticFiles& staticFiles);
};

inline constexpr std::string_view kDevicePrefix = "/device/";
inline constexpr std::string_view kServiceWorkerPath = "/device/sw.js";
// Set by the shell in a browser that cannot run the device: "/" is then the server's own app.
inline constexpr std::string_view kDeviceOffCookie = "brellow_device";

// Where the device's files are: $BRELLOW_DEVICE_ROOT, else "device" in the web root, else
// build-wasm/device beside the build folder (a source tree). None when not found.
std::optional<std::filesystem::path> findDeviceRoot(const std::filesystem::path& executable,
                                                    const std::filesystem::path& webRoot);

// The content security policy of the device's scripts: the page's, and WebAssembly may compile.
std::string deviceSecurityPolicy();

}  // namespace brellow::web
