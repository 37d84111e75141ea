#pragma once

// The app's own scripts, styles, icons and manifest, read into memory at start and served
// without the main queue.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellow::web {

struct StaticFile {
  std::string body;
  std::string contentType;
  std::string etag;
};

class StaticFiles {
 public:
  // Every file under `folder`, by its path below it ("css/app.css"). Throws std::runtime_error
  // when one of `required` is missing.
  static StaticFiles load(const std::filesystem::path& folder, const std::vector<std::string>& required);

  const StaticFile* find(std::string_view path) const;

 private:
  std::map<std::string, StaticFile, std::less<>> files_;
};

// The content type for a file name's extension.
std::string contentTypeFor(std::string_view fileName);

// Where the templates and static files are: $BRELLOW_WEB_ROOT, else "web" beside the binary
// (the build tree), else "../share/brellow/web" from it (an install tree). None when not found.
std::optional<std::filesystem::path> findWebRoot(const std::filesystem::path& executable);

}  // namespace brellow::web
