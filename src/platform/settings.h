#pragma once

// Configuration that is not a preference: addresses, the rate service's credentials
// and where the web server listens. Read from config.json in the data folder, then
// from the environment.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brellow {

// The config file is malformed; the message names the file and the setting.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A credential. It has no stream operator on purpose: printing it takes reveal().
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  bool empty() const { return value_.empty(); }
  const std::string& reveal() const { return value_; }
  // What logs may show: "(not set)" or "(set, N characters)".
  std::string redacted() const;

 private:
  std::string value_;
};

// The cloud database: a libpq connection string without a password (the password comes from
// libpq's password file or the environment), or the address of a `brellow serve` that is the hub
// ("http://host:port/", "https://host/"), with the access token it asks of devices beyond its
// loopback. Only host and database may be shown.
struct CloudSettings {
  Secret connection;
  bool isHub = false;  // `connection` is the address of a server
  Secret token;        // a hub's access token; may be empty
  std::string host;
  std::string database;
  // How long one statement may wait (for a lock another device's session holds, or a server that
  // stopped answering) before the round gives up; a limit the connection string sets comes first.
  int timeoutSeconds = 30;
};

// The European Central Bank's daily reference rates: a loaded configuration asks them for
// exchange rates unless it has an app id for the rate service.
inline constexpr std::string_view kEcbDailyRatesUrl = "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml";

struct Settings {
  std::string ratesUrl = "https://openexchangerates.org";  // base address, no trailing path
  Secret ratesAppId;                                       // set: the rate service is asked
  // The reference rates document, asked when there is no app id. Empty: not asked. Settings made
  // in code start empty, so that nothing goes online unless told to; loadSettings starts from
  // kEcbDailyRatesUrl.
  std::string ecbRatesUrl;
  // Links offered in the settings screen; none hides the link.
  std::optional<std::string> supportEmail;
  std::optional<std::string> developerPageUrl;
  std::optional<std::string> storePageUrl;
  std::optional<std::string> privacyPolicyUrl;
  std::optional<std::string> termsOfUseUrl;
  std::string host = "127.0.0.1";
  int port = 8080;
  // Host names a reverse proxy forwards for; browsers using them need the access token.
  std::vector<std::string> publicHosts;
  // None: the store stays on this device.
  std::optional<CloudSettings> cloud;

  // One line for logs, with the app id redacted.
  std::string describe() const;
};

inline constexpr std::string_view kConfigFileName = "config.json";

// Parses the text of a config file (`source` names it in errors). Every member is
// optional; an unknown member or a value of the wrong type is an error.
Settings parseSettings(std::string_view json, std::string_view source);

// config.json in `dataFolder` (missing means defaults), then BRELLOW_RATES_URL,
// BRELLOW_RATES_APP_ID, BRELLOW_ECB_RATES_URL and BRELLOW_CLOUD_URL when set and not empty.
// Throws SettingsError.
Settings loadSettings(const std::filesystem::path& dataFolder);

}  // namespace brellow
