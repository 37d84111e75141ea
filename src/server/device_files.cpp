/*
 * Prepares everything the in-browser device is served from, once, as strings held in memory.
 * DeviceFiles::load turns the folder's files and the static files' addresses into two maps and a
 * precache list, derives one version from them, and writes these into both the shell page and the
 * service worker's script. findDeviceRoot locates a folder for it, and deviceSecurityPolicy widens
 * the page's policy for the scripts.
 */
#include "server/device_files.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "screens/request_rules.h"
#include "screens/templates.h"

namespace brellow::web {
namespace {

// The files a start cannot do without; a language's pack is fetched when it is first used.
const std::vector<std::string> kRequired = {"shell.mustache",    "client.js",  "worker.js",    "sw.js",
                                            "language_packs.js", "brellow.js", "brellow.wasm", "icu/icudt72l.dat"};

std::string fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ull;
  // The product wraps modulo 2^64, so equal text gives equal digits in every run. Leading zeros
  // are not written, so the length can vary.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  std::ostringstream out;
  out << std::hex << h;
  return out.str();
}

}  // namespace

DeviceFiles DeviceFiles::load(const std::filesystem::path& folder, const StaticFiles& staticFiles) {
  DeviceFiles out{StaticFiles::load(folder, kRequired), {}, {}, {}};
  const auto device = out.files.addresses(kDevicePrefix);
  const auto assets = staticFiles.addresses();

  // What the shell and the worker are to fetch, and the static files' addresses for the module's
  // templates.
  nlohmann::json files = nlohmann::json::object();
  // These two are raw material: browsers get the rendered shell and the prefixed worker script
  // built below, not the files as they lie in the folder.
  for (const auto& [name, address] : device)
    if (name != "shell.mustache" && name != "sw.js") files[name] = address;
  nlohmann::json assetMap = nlohmann::json::object();
  for (const auto& [name, address] : assets) assetMap[name] = address;

  // Every file but the other languages' packs: those are kept once used.
  nlohmann::json precache = nlohmann::json::array({"/"});
  for (const auto& [name, address] : assets) precache.push_back(address);
  for (const auto& [name, address] : device)
    if (name != "shell.mustache" && name != "sw.js" && !name.starts_with("icu/packs/")) precache.push_back(address);
  // Hashed addresses carry a content change into the lists, but the shell template and sw.js are
  // in neither list, so their hashes are added. The template is hashed, not the rendered page,
  // because that page contains the version.
  out.version = fnv1a(precache.dump() + files.dump() + out.files.find("shell.mustache").file->hash +
                      out.files.find("sw.js").file->hash);

  std::map<std::string, std::string, std::less<>> both(assets.begin(), assets.end());
  for (const auto& [name, address] : device) both.emplace("device/" + name, address);
  Templates shell(Templates::Sources{{"shell", out.files.find("shell.mustache").file->body}});
  shell.useAssets(std::move(both));
  TemplateData data;
  data.set("device", text(nlohmann::json{{"files", files}, {"assets", assetMap}, {"version", out.version}}.dump()));
  out.shell = shell.render("shell", data);

  const nlohmann::json worker{{"version", out.version}, {"precache", precache}, {"files", files}};
  // The assignment comes first so that the data is set before the code of sw.js runs.
  out.serviceWorker = "self.BRELLOW_DEVICE = " + worker.dump() + ";\n" + out.files.find("sw.js").file->body;
  return out;
}

std::optional<std::filesystem::path> findDeviceRoot(const std::filesystem::path& executable,
                                                    const std::filesystem::path& webRoot) {
  std::error_code ec;
  auto isDevice = [&ec](const std::filesystem::path& p) {
    return std::filesystem::is_regular_file(p / "brellow.wasm", ec);
  };
  // A non-empty variable is final: if its folder lacks brellow.wasm, the result is none and the
  // other places are not tried.
  if (const char* env = std::getenv("BRELLOW_DEVICE_ROOT"); env && *env)
    return isDevice(env) ? std::optional<std::filesystem::path>(env) : std::nullopt;
  // An executable at /src/build/brellow leads to /src/build/../build-wasm/device, which is
  // normalised to /src/build-wasm/device.
  for (const auto& candidate : {webRoot / "device", executable.parent_path() / ".." / "build-wasm" / "device"})
    if (isDevice(candidate)) return candidate.lexically_normal();
  return std::nullopt;
}

std::string deviceSecurityPolicy() {
  std::string policy = contentSecurityPolicy();
  const std::string scripts = "script-src 'self'";
  // The page's policy must contain this exact text: if find returned npos, replace would throw
  // std::out_of_range.
  policy.replace(policy.find(scripts), scripts.size(), scripts + " 'wasm-unsafe-eval'");
  return policy;
}

}  // namespace brellow::web
