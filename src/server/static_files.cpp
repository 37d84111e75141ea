/*
 * Reads a web folder into memory, names each file by its content and answers lookups from the
 * resulting maps. load() keeps a fixed order because a hash depends on the final bytes: it reads
 * the files, names those that are not style sheets, writes their hashed addresses into the sheets
 * and names these, joins and names the bundles, then compresses. files_ holds the contents by
 * plain name, and byHashedName_ leads from a hashed name to the plain one. Every value in
 * byHashedName_ must be a key of files_, since find() follows it unchecked.
 */
#include "server/static_files.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "exchange/text_matching.h"
#include "platform/dynamic_library.h"

namespace brellow::web {
namespace {

constexpr std::string_view kBundleList = "bundles.txt";
// A CRC-32 has 32 bits and so fills eight hexadecimal digits; hashOf's format and buffer and
// isHash must agree on this number.
constexpr std::size_t kHashDigits = 8;

// zlib, loaded by the server alone: the other commands never need it.
struct Zlib {
  // decltype takes only the types from zlib.h and never uses the functions, so these lines need no
  // link against the library.
  decltype(&crc32) checksum = nullptr;
  // deflateInit2 is a macro over this symbol, so gzip() has to pass ZLIB_VERSION and
  // sizeof(z_stream) itself.
  decltype(&deflateInit2_) init = nullptr;
  decltype(&deflateBound) bound = nullptr;
  decltype(&deflate) run = nullptr;
  decltype(&deflateEnd) end = nullptr;
};

// The static is set on the first call and keeps a failed load too: later calls then throw again
// without another try.
const Zlib& zlib() {
  static const std::optional<Zlib> loaded = loadLibrary<Zlib>("libz.so.1", [](void* lib, Zlib& z) {
    return bindSymbol(lib, "crc32", z.checksum) && bindSymbol(lib, "deflateInit2_", z.init) &&
           bindSymbol(lib, "deflateBound", z.bound) && bindSymbol(lib, "deflate", z.run) &&
           bindSymbol(lib, "deflateEnd", z.end);
  });
  if (!loaded) throw std::runtime_error("the static files cannot be prepared: libz.so.1 cannot be loaded");
  return *loaded;
}

std::string hashOf(std::string_view bytes) {
  const auto crc = zlib().checksum(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  char out[kHashDigits + 1];
  // The zero padding matters: a checksum of 0x1f must become "0000001f", or isHash would not know
  // it again.
  std::snprintf(out, sizeof out, "%08lx", static_cast<unsigned long>(crc));
  return out;
}

std::string gzip(std::string_view bytes) {
  const Zlib& z = zlib();
  // Zeroed, so that zlib finds null allocator pointers and uses its own.
  z_stream s{};
  // 16 + 15: a gzip wrapper around the largest window
  if (z.init(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION, sizeof(z_stream)) !=
      Z_OK)
    return {};
  // deflateBound needs the initialised stream. With at least that much room, one call with
  // Z_FINISH can write everything; any result but Z_STREAM_END gives the caller an empty string.
  std::string out(z.bound(&s, static_cast<uLong>(bytes.size())) + 32, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  s.avail_in = static_cast<uInt>(bytes.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const bool done = z.run(&s, Z_FINISH) == Z_STREAM_END;
  out.resize(s.total_out);
  z.end(&s);
  return done ? out : std::string();
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isHash(std::string_view s) {
  if (s.size() != kHashDigits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// "css/app.css" with `hash` before its extension: "css/app.HASH.css"; "LICENSE": "LICENSE.HASH".
std::string withHash(std::string_view name, std::string_view hash) {
  // Only a dot after the first character of the file's own name starts an extension. In
  // "v1.2/LICENSE" the dot belongs to the folder and in ".config" it comes first, so both get the
  // hash at the end.
  const auto slash = name.rfind('/');
  const auto fileStart = slash == std::string_view::npos ? 0 : slash + 1;
  const auto dot = name.rfind('.');
  std::string out;
  if (dot == std::string_view::npos || dot <= fileStart)
    out.append(name).append(".").append(hash);
  else
    out.append(name.substr(0, dot)).append(".").append(hash).append(name.substr(dot));
  return out;
}

// The name without a hash withHash put in, if it has the shape of one.
std::optional<std::string> withoutHash(std::string_view name) {
  const auto slash = name.rfind('/');
  const auto fileStart = slash == std::string_view::npos ? 0 : slash + 1;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < fileStart) return std::nullopt;
  // In "css/app.3f9a1c2b.css" dot is 16 and before is 7, so characters 8 to 15 are tested and
  // "css/app.css" is returned. The condition also keeps dot - 1 from wrapping round when dot is 0.
  if (dot > fileStart) {
    const auto before = name.rfind('.', dot - 1);
    if (before != std::string_view::npos && before >= fileStart && isHash(name.substr(before + 1, dot - before - 1)))
      return std::string(name.substr(0, before)) + std::string(name.substr(dot));
  }
  // The form without an extension: "LICENSE.3f9a1c2b" gives "LICENSE".
  if (isHash(name.substr(dot + 1))) return std::string(name.substr(0, dot));
  return std::nullopt;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream body;
  // An empty file sets the fail bit of body, not of in, so it reads as an empty string; a file
  // that cannot be opened leaves in failed and throws.
  body << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read the static file " + file.filename().string());
  return body.str();
}

bool isStyleSheet(std::string_view name) { return endsWith(name, ".css"); }

// The file of the folder that `url` (inside `sheet`) points at, if any.
std::optional<std::string> targetOf(std::string_view sheet, std::string_view url) {
  for (std::string_view outside : {"data:", "http:", "https:", "//", "#"})
    if (url.starts_with(outside)) return std::nullopt;
  if (url.starts_with("/static/")) return std::string(url.substr(std::string_view("/static/").size()));
  if (url.starts_with("/") || url.empty()) return std::nullopt;
  const auto slash = sheet.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "" : std::string(sheet.substr(0, slash + 1));
  // From "css/app.css", "../img/a.png" becomes "css/../img/a.png" and then "img/a.png", the form
  // of the keys in files_.
  std::string target = std::filesystem::path(folder + std::string(url)).lexically_normal().generic_string();
  // A leading ".." means that the address climbs out of the folder, as "../../a.png" does from
  // "css/".
  if (target.starts_with("..")) return std::nullopt;
  return target;
}

}  // namespace

std::string contentTypeFor(std::string_view name) {
  // The match is on the end of the name and minds case: "a.json" is not taken for ".js", and
  // "A.PNG" falls to the general type.
  static const std::pair<std::string_view, std::string_view> types[] = {
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".webmanifest", "application/manifest+json"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".html", "text/html; charset=utf-8"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".woff2", "font/woff2"},
  };
  for (const auto& [ext, type] : types)
    if (endsWith(name, ext)) return std::string(type);
  return "application/octet-stream";
}

bool acceptsGzip(std::string_view header) {
  // Stays empty until gzip is named, so that its own entry outranks "*" in either order: "*,
  // gzip;q=0" gives false, "br, *" gives true.
  std::optional<bool> gzip;
  bool any = false;
  while (!header.empty()) {
    const auto comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const auto semi = item.find(';');
    const std::string coding = comparableText(item.substr(0, semi));
    bool wanted = true;
    if (semi != std::string_view::npos) {
      const std::string params = comparableText(item.substr(semi + 1));
      if (params.starts_with("q=")) wanted = std::strtod(params.c_str() + 2, nullptr) > 0;
    }
    if (coding == "gzip" || coding == "x-gzip") gzip = wanted;
    if (coding == "*") any = wanted;
  }
  return gzip.value_or(any);
}

StaticFiles StaticFiles::load(const std::filesystem::path& folder, const std::vector<std::string>& required) {
  StaticFiles out;
  std::error_code ec;
  std::optional<std::string> bundleList;
  // An error at the start or in increment() ends the loop just as the last file does; the check of
  // ec below tells them apart, so a half-read folder throws.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string rel = std::filesystem::relative(it->path(), folder).generic_string();
    if (rel == kBundleList) {
      bundleList = readFile(it->path());
      continue;
    }
    out.files_[rel].body = readFile(it->path());
  }
  if (ec) throw std::runtime_error("cannot read the static files folder");

  // Call this only once a body is final: the hash comes from it, and a later change would keep the
  // old address.
  auto name = [&out](StaticFile& file, const std::string& rel) {
    file.contentType = contentTypeFor(rel);
    file.hash = hashOf(file.body);
    file.hashedName = withHash(rel, file.hash);
    out.byHashedName_[file.hashedName] = rel;
  };
  // First what style sheets point at, then the sheets with those addresses, then the bundles.
  for (auto& [rel, file] : out.files_)
    if (!isStyleSheet(rel)) name(file, rel);
  for (auto& [rel, file] : out.files_) {
    if (!isStyleSheet(rel)) continue;
    std::string& css = file.body;
    for (std::size_t at = css.find("url("); at != std::string::npos; at = css.find("url(", at + 1)) {
      std::size_t start = at + 4;
      while (start < css.size() && (css[start] == ' ' || css[start] == '\t')) ++start;
      const char quote = start < css.size() && (css[start] == '"' || css[start] == '\'') ? css[start] : '\0';
      if (quote) ++start;
      const std::size_t end = css.find_first_of(quote ? std::string(1, quote) : std::string(") \t\n"), start);
      if (end == std::string::npos) break;
      std::string_view url = std::string_view(css).substr(start, end - start);
      // A query or fragment is no part of the file's name: "icons.svg#up" is looked up as
      // "icons.svg", and "#up" is put back after the hashed address.
      const std::size_t cut = url.find_first_of("?#");
      const auto target = targetOf(rel, url.substr(0, cut));
      // A sheet's hash may not be settled yet in this pass, so addresses of other sheets stay as
      // written.
      if (!target || isStyleSheet(*target)) continue;
      auto found = out.files_.find(*target);
      if (found == out.files_.end()) continue;
      const std::string address =
          "/static/" + found->second.hashedName + (cut == std::string_view::npos ? "" : std::string(url.substr(cut)));
      // The address is a copy made beforehand, because replace() may move the text that url looks
      // into.
      css.replace(start, end - start, address);
    }
    name(file, rel);
  }
  if (bundleList) {
    std::istringstream lines(*bundleList);
    std::string line;
    std::string bundle;
    std::map<std::string, StaticFile> bundles;
    while (std::getline(lines, line)) {
      const std::string part(trimmedText(line));
      if (part.empty() || part.starts_with("#")) continue;
      const bool indented = line.front() == ' ' || line.front() == '\t';
      if (!indented) {
        bundle = part;
        if (out.files_.count(bundle) || bundles.count(bundle))
          throw std::runtime_error("the bundle " + bundle + " has the name of another file");
        // Makes the entry even if no part follows, so that a second heading of the same name is
        // caught.
        bundles[bundle];
        continue;
      }
      if (bundle.empty()) throw std::runtime_error(std::string(kBundleList) + " lists " + part + " under no bundle");
      // Bundles are not in files_ yet, so one cannot hold another. Sheets are already rewritten,
      // and their hashed addresses start at the root, so they hold in a bundle of any folder.
      auto member = out.files_.find(part);
      if (member == out.files_.end())
        throw std::runtime_error("the web assets are incomplete (" + part + ", part of " + bundle + ", is missing)");
      std::string& body = bundles[bundle].body;
      // The line break also ends a // comment on the last line of the part before, which would
      // otherwise swallow what follows.
      if (!body.empty() && body.back() != '\n') body += '\n';
      // A script that ends without a semicolon must not run into the next one.
      if (!body.empty() && endsWith(bundle, ".js")) body += ";\n";
      body += member->second.body;
    }
    for (auto& [rel, file] : bundles) {
      name(file, rel);
      out.files_.emplace(rel, std::move(file));
    }
  }
  for (auto& [rel, file] : out.files_) {
    // A body of 1000 bytes keeps a packed form of 899 bytes but not one of 900. A failed gzip()
    // and an empty body both leave gzipped empty.
    std::string packed = gzip(file.body);
    if (!packed.empty() && packed.size() * 10 < file.body.size() * 9) file.gzipped = std::move(packed);
  }
  // Comes after the bundles are added, so a required name may be a bundle's.
  for (const auto& name : required)
    if (!out.files_.count(name)) throw std::runtime_error("the web assets are incomplete (" + name + " is missing)");
  return out;
}

// The current hash is tried before withoutHash, which accepts any hash and would call it outdated.
// The pointer leads into files_ and is good only while this object lives.
StaticFiles::Found StaticFiles::find(std::string_view path) const {
  if (auto it = files_.find(path); it != files_.end()) return {Match::plain, &it->second};
  if (auto it = byHashedName_.find(path); it != byHashedName_.end())
    return {Match::hashed, &files_.find(it->second)->second};
  if (auto plain = withoutHash(path))
    if (auto it = files_.find(*plain); it != files_.end()) return {Match::outdated, &it->second};
  return {};
}

std::map<std::string, std::string, std::less<>> StaticFiles::addresses(std::string_view base) const {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [rel, file] : files_) out.emplace(rel, std::string(base) + file.hashedName);
  return out;
}

std::optional<std::filesystem::path> findWebRoot(const std::filesystem::path& executable) {
  if (const char* env = std::getenv("BRELLOW_WEB_ROOT"); env && *env) {
    std::error_code ec;
    auto isWebRoot = [&ec](const std::filesystem::path& p) {
      return std::filesystem::is_directory(p / "templates", ec) && std::filesystem::is_directory(p / "static", ec);
    };
    if (isWebRoot(env)) return std::filesystem::path(env);
    // A variable that is set decides alone: a wrong folder gives none instead of falling back to
    // the places beside the binary. An empty value counts as unset.
    return std::nullopt;
  }
  const auto dir = executable.parent_path();
  for (const auto& candidate : {dir / "web", dir / ".." / "share" / "brellow" / "web"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate / "templates", ec) &&
        std::filesystem::is_directory(candidate / "static", ec))
      return candidate.lexically_normal();
  }
  return std::nullopt;
}

}  // namespace brellow::web
