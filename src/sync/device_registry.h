#pragma once

// The devices a hub server syncs with (devices.sqlite in its data folder): each one's id, the
// digest of the key it registered with, its name and when it was last seen. An id is bound to
// its key at the first sync: another key cannot use it. A device forgotten stays listed as such,
// so that its next sync is told why it is refused.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/date.h"
#include "platform/sqlite.h"

namespace brellow {

inline constexpr const char* kDevicesFileName = "devices.sqlite";

struct HubDevice {
  std::string id;
  std::string name;
  std::string registered;  // ISO dates
  std::string lastSeen;
  bool forgotten = false;
};

enum class DeviceVerdict {
  ok,
  unknown,    // never registered here
  wrongKey,   // registered with another key
  forgotten,  // removed with `brellow devices forget`
};

class DeviceRegistry {
 public:
  // Opens the file, made when missing. Throws StoreError.
  explicit DeviceRegistry(const std::filesystem::path& file);

  // Registers the id under the key, or confirms it when it was registered with this key before
  // (a registration whose answer was lost); the name is kept as given the last time.
  DeviceVerdict enroll(const std::string& id, const std::string& name, const std::string& key, Date now);
  // Whether the id may sync with this key; marks it seen (at most once a minute is written).
  DeviceVerdict check(const std::string& id, const std::string& key, Date now);
  std::vector<HubDevice> list();
  // False when there is no such device.
  bool forget(const std::string& id);

 private:
  std::mutex mutex_;
  std::unique_ptr<SqlConnection> db_;
};

}  // namespace brellow
