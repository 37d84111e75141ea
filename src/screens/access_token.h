#pragma once

// The access token that guards a server reachable beyond this machine, and the random ids of
// browser sessions.

#include <cstddef>
#include <filesystem>
#include <string>

namespace brellow::web {

// `bytes` random bytes from the system's source, as lower-case hex. Throws std::runtime_error.
std::string randomHex(std::size_t bytes);

struct AccessToken {
  std::string value;
  bool created = false;  // made just now: the only time it is shown on the terminal
};

inline constexpr std::string_view kAccessTokenFile = "access-token";

// The token kept in the data folder, made on first use (32 random bytes, readable by the owner
// only). A file that is not a token of ours is an error, never silently replaced.
AccessToken loadOrCreateAccessToken(const std::filesystem::path& dataFolder);

}  // namespace brellow::web
