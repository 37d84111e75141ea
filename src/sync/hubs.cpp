/*
 * Picks the hub in a fixed order: the settings win over a hub file in the data folder, and with
 * neither the caller gets null.
 */
#include "sync/hubs.h"

#include <unistd.h>

#include "sync/cloud_mirror.h"
#include "sync/http_hub.h"
#include "sync/pg_hub.h"
#include "sync/store_hub.h"

namespace brellow {

std::string commandLineDeviceName() {
  char host[256] = {0};
  // One byte less than the buffer keeps the name terminated even when cut.
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "Command line";
  return std::string("Command line on ") + host;
}

CloudHubPtr configuredHub(const Settings& settings, Container& container, const std::filesystem::path& dataFolder) {
  if (settings.cloud && settings.cloud->isHub)
    return std::make_shared<HttpHub>(*settings.cloud, container, commandLineDeviceName());
  if (settings.cloud) return std::make_shared<PgHub>(*settings.cloud, CloudMirror::schemasOf(container));
  // Looked for first, because StoreHub would create the file.
  if (std::filesystem::exists(dataFolder / kHubFileName))
    return std::make_shared<StoreHub>(dataFolder / kHubFileName, CloudMirror::schemasOf(container));
  return nullptr;
}

}  // namespace brellow
