#pragma once

// The hub a data folder syncs with, by its settings: the PostgreSQL database or the server they
// name, else the folder's own hub file once a server made one; none: the store stays local.

#include <filesystem>

#include "platform/settings.h"
#include "sync/cloud_hub.h"

namespace brellow {

CloudHubPtr configuredHub(const Settings& settings, Container& container, const std::filesystem::path& dataFolder);

// How this machine's command line names itself to a hub: "Command line on HOST".
std::string commandLineDeviceName();

}  // namespace brellow
