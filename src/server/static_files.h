#pragma once

// The app's own scripts, styles, fonts, icons and manifest, read into memory at start and served
// without the main queue.
//
// Every file is also known by a name with a hash of its bytes before the extension
// ("css/app.css" as "css/app.3f9a1c2b.css"): pages ask for that name, which a browser may keep
// for good, so a changed file is fetched again under its new name. The plain name still answers,
// with an ETag, for addresses a browser asks for by a fixed name (the manifest, the favicon).
//
// `bundles.txt` in the folder names files that the server joins into one, in the order given:
//
//   css/bundle.css        a bundle's name, at the start of a line
//     css/app.css         its files, indented, in order
//
// The bundles are served like files; the list itself is not. In a style sheet, each `url(...)`
// of a file of the folder becomes that file's hashed address, so that a changed font or icon
// changes the sheet's hash too.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellow::web {

struct StaticFile {
  std::string body;
  std::string gzipped;  // the body gzipped; empty where that would not save a tenth
  std::string contentType;
  std::string hash;        // eight hexadecimal digits, from the body
  std::string hashedName;  // "css/app.3f9a1c2b.css"
};

class StaticFiles {
 public:
  // Every file under `folder`, by its path below it ("css/app.css"), and the bundles of its
  // `bundles.txt`. Throws std::runtime_error when one of `required` or a bundle's part is missing
  // or the list cannot be read.
  static StaticFiles load(const std::filesystem::path& folder, const std::vector<std::string>& required);

  enum class Match {
    none,
    plain,     // the file's own name
    hashed,    // its name with its current hash
    outdated,  // its name with another hash: an older (or newer) version of it
  };
  struct Found {
    Match match = Match::none;
    const StaticFile* file = nullptr;
  };
  // A path below "/static/".
  Found find(std::string_view path) const;

  // Every file's hashed address by its name: "css/app.css" → "/static/css/app.3f9a1c2b.css"
  // (under another `base` where the folder is served elsewhere).
  std::map<std::string, std::string, std::less<>> addresses(std::string_view base = "/static/") const;

 private:
  std::map<std::string, StaticFile, std::less<>> files_;
  std::map<std::string, std::string, std::less<>> byHashedName_;  // → the plain name
};

// The content type for a file name's extension.
std::string contentTypeFor(std::string_view fileName);

// Whether an Accept-Encoding header value takes gzip.
bool acceptsGzip(std::string_view acceptEncoding);

// Where the templates and static files are: $BRELLOW_WEB_ROOT, else "web" beside the binary
// (the build tree), else "../share/brellow/web" from it (an install tree). None when not found.
std::optional<std::filesystem::path> findWebRoot(const std::filesystem::path& executable);

}  // namespace brellow::web
