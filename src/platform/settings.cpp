/*
 * Builds the program's settings from defaults, a JSON file in the data folder and environment
 * variables, each later source overriding the earlier one. Every problem found in a value ends in
 * a SettingsError that names the setting. A cloud address is sorted into a web address (a hub) or
 * a PostgreSQL connection string, and each kind has its own checks. Because the address and its
 * access token can come from different sources, the rule on where a token may be sent is checked
 * again after the environment has been applied.
 */
#include "platform/settings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/pg.h"
#include "platform/utf8.h"

namespace brellow {
namespace {

using Json = nlohmann::json;

bool isWebAddress(std::string_view s) {
  for (std::string_view scheme : {"https://", "http://"})
    if (s.size() > scheme.size() && s.substr(0, scheme.size()) == scheme) return true;
  return false;
}

std::string trimTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Checks one JSON value at a time and throws through fail() when it has the wrong shape. It keeps
// only a view of the source name, so that text must outlive the reader.
class Reader {
 public:
  explicit Reader(std::string_view source) : source_(source) {}

  // Errors name the source and the member but not the value, which may be a secret. Being
  // [[noreturn]], it lets the callers go on as if the check had passed.
  [[noreturn]] void fail(std::string_view member, std::string_view why) const {
    throw SettingsError(std::string(source_) + ": \"" + std::string(member) + "\" " + std::string(why));
  }

  std::string text(const Json& v, std::string_view member) const {
    if (!v.is_string() || v.get_ref<const std::string&>().empty()) fail(member, "must be a non-empty text");
    return v.get<std::string>();
  }
  // Null and "" both mean "not set"; any other type is an error.
  std::optional<std::string> optionalText(const Json& v, std::string_view member) const {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) fail(member, "must be a text or null");
    std::string s = v.get<std::string>();
    if (s.empty()) return std::nullopt;
    return s;
  }
  std::string webAddress(const Json& v, std::string_view member) const {
    std::string s = text(v, member);
    if (!isWebAddress(s)) fail(member, "must start with https:// or http://");
    return s;
  }
  std::optional<std::string> optionalWebAddress(const Json& v, std::string_view member) const {
    auto s = optionalText(v, member);
    if (s && !isWebAddress(*s)) fail(member, "must start with https:// or http://");
    return s;
  }
  std::vector<std::string> textList(const Json& v, std::string_view member) const {
    if (!v.is_array()) fail(member, "must be a list of non-empty texts");
    std::vector<std::string> out;
    for (const auto& item : v) {
      if (!item.is_string() || item.get_ref<const std::string&>().empty())
        fail(member, "must be a list of non-empty texts");
      out.push_back(item.get<std::string>());
    }
    return out;
  }
  int seconds(const Json& v, std::string_view member) const {
    // A number written as 30.0 is refused, since JSON reads it as a floating-point value. An
    // unsigned value too large for int64 turns negative in the conversion and fails the lower
    // bound.
    if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 3600)
      fail(member, "must be a whole number of seconds from 1 to 3600");
    return int(v.get<std::int64_t>());
  }
  int port(const Json& v, std::string_view member) const {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 65535)
      fail(member, "must be a whole number from 1 to 65535");
    return int(v.get<std::int64_t>());
  }

 private:
  std::string_view source_;
};

// "https://user@host:8443/x" gives "host:8443"; none when there is no such part.
std::optional<std::string> webHost(std::string_view url, bool& credentials) {
  // The caller must have checked the scheme: without "://" the offset would be meaningless.
  url.remove_prefix(url.find("://") + 3);
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  credentials = authority.find('@') != std::string_view::npos;
  if (credentials) authority.remove_prefix(authority.rfind('@') + 1);
  if (authority.empty()) return std::nullopt;
  return std::string(authority);
}

// `where` names the setting in errors; the text itself is never repeated.
CloudSettings cloudSettings(std::string url, std::string_view where) {
  if (isWebAddress(url)) {
    bool credentials = false;
    auto host = webHost(url, credentials);
    if (!host || url.find_first_of("?#") != std::string::npos)
      throw SettingsError(std::string(where) + " is not a valid server address such as https://host/");
    if (credentials)
      throw SettingsError(std::string(where) +
                          " must not hold a name or password: give the server's access token as \"cloud.token\" "
                          "or BRELLOW_CLOUD_TOKEN");
    CloudSettings hub{Secret(trimTrailingSlashes(std::move(url))), true, {}, *host, "hub"};
    return hub;
  }
  PgTarget target;
  try {
    target = describePgTarget(url);
  } catch (const PgError&) {
    // The PgError is replaced by an error that names the setting, so the caller sees one exception
    // type.
    throw SettingsError(std::string(where) + " is not a valid PostgreSQL connection string");
  }
  if (target.hasPassword)
    throw SettingsError(std::string(where) +
                        " must not hold a password: keep it in libpq's password file (~/.pgpass, mode 0600) or "
                        "in PGPASSWORD");
  return CloudSettings{Secret(std::move(url)), false, {}, target.host, target.database};
}

// A hub's token goes only where nobody on the way can read it: over https, or to this machine.
void refuseTokenInTheClear(const CloudSettings& cloud) {
  // A PostgreSQL target, an empty token or an address that is not plain http needs no further
  // check.
  if (!cloud.isHub || cloud.token.empty() || cloud.connection.reveal().rfind("http://", 0) != 0) return;
  // The host may carry its port: "localhost:8080", "[::1]:8080".
  std::string h = cloud.host;
  // The bracket case comes first because an IPv6 address has colons of its own: "[::1]:8080"
  // becomes "[::1]". Exactly one colon marks a port, so "localhost:8080" becomes "localhost",
  // while a bare "::1" is left whole.
  if (!h.empty() && h.front() == '[')
    h = h.substr(0, h.find(']') + 1);
  else if (std::count(h.begin(), h.end(), ':') == 1)
    h = h.substr(0, h.find(':'));
  if (h == "localhost" || h == "::1" || h == "[::1]" || h.rfind("127.", 0) == 0) return;
  throw SettingsError("the cloud's access token is sent only over https:// or to this machine: give " + cloud.host +
                      " an https:// address (see the TLS proxy recipe)");
}

// An empty variable counts as unset, so it cannot clear a value from the file. The error names the
// variable without repeating its content.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  if (!isValidUtf8(value)) throw SettingsError(std::string(name) + " is not valid UTF-8 text");
  return std::string(value);
}

}  // namespace

std::string Secret::redacted() const {
  if (value_.empty()) return "(not set)";
  return "(set, " + std::to_string(value_.size()) + " characters)";
}

// Secrets appear only through redacted(), and the cloud only by host and database: its connection
// text and token stay out of the result.
std::string Settings::describe() const {
  auto orNone = [](const std::optional<std::string>& s) { return s ? *s : std::string("(none)"); };
  return "rates " + ratesUrl + " app id " + ratesAppId.redacted() + "; reference rates " +
         (ecbRatesUrl.empty() ? std::string("(off)") : ecbRatesUrl) + "; server " + host + ":" + std::to_string(port) +
         "; support " + orNone(supportEmail) + "; developer page " + orNone(developerPageUrl) + "; store page " +
         orNone(storePageUrl) + "; privacy policy " + orNone(privacyPolicyUrl) + "; terms of use " +
         orNone(termsOfUseUrl) + "; cloud " + (cloud ? cloud->host + " database " + cloud->database : "(none)");
}

// Gives none when "url" is missing, null or empty; a timeout or token beside it is still checked,
// then dropped.
static std::optional<CloudSettings> readCloud(const Reader& read, const Json& value, std::string_view source) {
  if (!value.is_object()) read.fail("cloud", "must be an object such as {\"url\": \"host=... dbname=...\"}");
  std::optional<CloudSettings> cloud;
  int timeout = CloudSettings{}.timeoutSeconds;
  Secret token;
  // Timeout and token are held in locals until the loop ends, because cloudSettings builds a fresh
  // object. The result so does not depend on the order of the members.
  for (const auto& [member, v] : value.items()) {
    if (member == "timeout") {
      timeout = read.seconds(v, "cloud.timeout");
      continue;
    }
    if (member == "token") {
      if (auto text = read.optionalText(v, "cloud.token")) token = Secret(*text);
      continue;
    }
    if (member != "url") read.fail("cloud." + member, "is not a known setting");
    if (auto url = read.optionalText(v, "cloud.url"))
      cloud = cloudSettings(*url, std::string(source) + ": \"cloud.url\"");
  }
  if (cloud) {
    cloud->timeoutSeconds = timeout;
    cloud->token = token;
    // Runs on the file's own pair, before any environment variable is looked at. A token with a
    // plain http address to another machine therefore fails here even if BRELLOW_CLOUD_URL would
    // replace the address.
    refuseTokenInTheClear(*cloud);
  }
  return cloud;
}

Settings parseSettings(std::string_view json, std::string_view source) {
  // The JSON reader would refuse such bytes too, but only as "not valid JSON".
  if (!isValidUtf8(json)) throw SettingsError(std::string(source) + ": not valid UTF-8 text");
  Json root = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) throw SettingsError(std::string(source) + ": not valid JSON");
  if (!root.is_object()) throw SettingsError(std::string(source) + ": must hold a JSON object");

  Reader read(source);
  Settings s;
  // Set before the loop so that a missing "ecbRatesUrl" keeps the default, while null or "" in the
  // file makes it empty, which describe() shows as "(off)".
  s.ecbRatesUrl = kEcbDailyRatesUrl;
  // Unknown names are refused, so a misspelled setting is reported instead of being silently
  // ignored.
  for (const auto& [member, value] : root.items()) {
    if (member == "ratesUrl")
      s.ratesUrl = trimTrailingSlashes(read.webAddress(value, member));
    else if (member == "ratesAppId")
      s.ratesAppId = Secret(read.optionalText(value, member).value_or(""));
    else if (member == "ecbRatesUrl")
      s.ecbRatesUrl = read.optionalWebAddress(value, member).value_or("");
    else if (member == "supportEmail")
      s.supportEmail = read.optionalText(value, member);
    else if (member == "developerPageUrl")
      s.developerPageUrl = read.optionalWebAddress(value, member);
    else if (member == "storePageUrl")
      s.storePageUrl = read.optionalWebAddress(value, member);
    else if (member == "privacyPolicyUrl")
      s.privacyPolicyUrl = read.optionalWebAddress(value, member);
    else if (member == "termsOfUseUrl")
      s.termsOfUseUrl = read.optionalWebAddress(value, member);
    else if (member == "host")
      s.host = read.text(value, member);
    else if (member == "port")
      s.port = read.port(value, member);
    else if (member == "publicHosts")
      s.publicHosts = read.textList(value, member);
    else if (member == "cloud")
      s.cloud = readCloud(read, value, source);
    else
      read.fail(member, "is not a known setting");
  }
  return s;
}

Settings loadSettings(const std::filesystem::path& dataFolder) {
  std::filesystem::path file = dataFolder / kConfigFileName;
  Settings s;
  s.ecbRatesUrl = kEcbDailyRatesUrl;
  std::error_code ec;
  // A missing file is no error and leaves the defaults. When the file's status cannot be
  // determined, `ec` is set and the branch below throws.
  if (std::filesystem::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Catches a failed open as well as a failed read. An empty file gets past this and is refused
    // by parseSettings as not valid JSON.
    if (!in || in.bad()) throw SettingsError(file.string() + ": cannot be read");
    s = parseSettings(text.str(), file.string());
  } else if (ec) {
    throw SettingsError(file.string() + ": " + ec.message());
  }

  if (auto url = environment("BRELLOW_RATES_URL")) {
    if (!isWebAddress(*url)) throw SettingsError("BRELLOW_RATES_URL must start with https:// or http://");
    s.ratesUrl = trimTrailingSlashes(*url);
  }
  if (auto appId = environment("BRELLOW_RATES_APP_ID")) s.ratesAppId = Secret(*appId);
  if (auto url = environment("BRELLOW_ECB_RATES_URL")) {
    if (!isWebAddress(*url)) throw SettingsError("BRELLOW_ECB_RATES_URL must start with https:// or http://");
    // Kept exactly as given, unlike the rates address above, which loses its trailing slashes.
    s.ecbRatesUrl = *url;
  }
  if (auto url = environment("BRELLOW_CLOUD_URL")) {
    // The new address replaces the whole cloud object, so the file's timeout and token are saved
    // first and put back after. The two variables below can still override them.
    const int timeout = s.cloud ? s.cloud->timeoutSeconds : CloudSettings{}.timeoutSeconds;
    const Secret token = s.cloud ? s.cloud->token : Secret();
    s.cloud = cloudSettings(*url, "BRELLOW_CLOUD_URL");
    s.cloud->timeoutSeconds = timeout;
    s.cloud->token = token;
  }
  // Without a cloud address from either source, the token and the timeout variables have no
  // effect.
  if (auto token = environment("BRELLOW_CLOUD_TOKEN"); token && s.cloud) s.cloud->token = Secret(*token);
  if (auto timeout = environment("BRELLOW_CLOUD_TIMEOUT"); timeout && s.cloud) {
    char* end = nullptr;
    const long value = std::strtol(timeout->c_str(), &end, 10);
    // `end` must reach the end of the text, so "30s" and "abc" fail. A number too large for long
    // is clamped by strtol and then fails the upper limit.
    if (*end || value < 1 || value > 3600)
      throw SettingsError("BRELLOW_CLOUD_TIMEOUT must be a whole number of seconds from 1 to 3600");
    s.cloud->timeoutSeconds = int(value);
  }
  // Must stay after all the overrides: a token from the file may now be paired with an address
  // from the environment, or the other way round.
  if (s.cloud) refuseTokenInTheClear(*s.cloud);
  return s;
}

}  // namespace brellow
