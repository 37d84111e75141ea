/*
 * Reads a folder of web assets into memory and finds the root they live under. findWebRoot accepts
 * a folder only when both asset folders are in it. load walks its folder once, gives each file a
 * content type and a quoted tag hashed from its bytes, and returns no incomplete set; find then
 * answers from the map without touching the disk.
 */
#include "screens/static_files.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace brellow::web {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The error code overloads do not throw, so a path that cannot be examined counts as no root.
bool isWebRoot(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p / "templates", ec) && std::filesystem::is_directory(p / "static", ec);
}

}  // namespace

std::string contentTypeFor(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
  };
  // The suffix is compared with its case: "app.js" gives JavaScript, "APP.JS" the general byte
  // type.
  for (const auto& [ext, type] : types)
    if (endsWith(name, ext)) return std::string(type);
  return "application/octet-stream";
}

StaticFiles StaticFiles::load(const std::filesystem::path& folder, const std::vector<std::string>& required) {
  StaticFiles out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // The generic form has forward slashes on every platform, so the keys read like URL paths.
    std::string rel = std::filesystem::relative(it->path(), folder).generic_string();
    StaticFile file{body.str(), contentTypeFor(rel), ""};
    file.etag = "\"" + std::to_string(std::hash<std::string>{}(file.body)) + "\"";
    out.files_.emplace(std::move(rel), std::move(file));
  }
  for (const auto& name : required)
    if (!out.find(name)) throw std::runtime_error("the web assets are incomplete (" + name + " is missing)");
  return out;
}

// The pointer leads into the map, so it lasts no longer than this object.
const StaticFile* StaticFiles::find(std::string_view path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::optional<std::filesystem::path> findWebRoot(const std::filesystem::path& executable) {
  if (const char* env = std::getenv("BRELLOW_WEB_ROOT"); env && *env) {
    // A variable that is set decides alone: a wrong folder there gives nothing, with no search
    // beside the binary.
    if (isWebRoot(env)) return std::filesystem::path(env);
    return std::nullopt;
  }
  const auto dir = executable.parent_path();
  for (const auto& candidate : {dir / "web", dir / ".." / "share" / "brellow" / "web"})
    if (isWebRoot(candidate)) return candidate.lexically_normal();
  return std::nullopt;
}

}  // namespace brellow::web
