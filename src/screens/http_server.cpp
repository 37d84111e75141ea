/*
 * Finds the module with the HTTP library, loads it when the first server is made and calls its
 * entry point for each server. The load runs once per process, and its outcome, entry point or
 * failure text, is kept in statics that later calls reuse.
 */
#include "screens/http_server.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/dynamic_library.h"

namespace brellow::web {
namespace {

constexpr const char* kModuleName = "brellow-http.so";

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Setting bit 0x20 turns a capital ASCII letter into its small one: 'H' (0x48) becomes
           // 'h' (0x68).
           return (x | 0x20) == (y | 0x20);  // header names are ASCII
         });
}

// Beside the program in a build folder, or in the library folder where it is installed.
std::filesystem::path modulePath() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A bare name without a slash makes dlopen search the system's library paths.
  if (ec) return kModuleName;
  const auto dir = exe.parent_path();
  for (const auto& candidate : {dir / kModuleName, dir / ".." / BRELLOW_INSTALLED_MODULE_DIR / kModuleName})
    if (std::filesystem::exists(candidate, ec)) return candidate.lexically_normal();
  return dir / kModuleName;
}

MakeHttpServer loadModule() {
  static MakeHttpServer make = nullptr;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    const auto path = modulePath();
    // The handle is never closed, because the servers' code lives in the module.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      failure = "cannot load the web server module: " + (why ? std::string(why) : path.string());
      return;
    }
    if (!bindSymbol(lib, kMakeHttpServerSymbol, make)) failure = path.string() + " is not Brellow's web server module";
  });
  // A failed load is not tried again; each later call throws the same text.
  if (!make) throw std::runtime_error(failure);
  return make;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameWord(k, name)) return v;
  return std::nullopt;
}

std::unique_ptr<HttpServer> makeHttpServer(const HttpServerOptions& options, HttpHandler& handler) {
  return std::unique_ptr<HttpServer>(loadModule()(options, handler));
}

}  // namespace brellow::web
