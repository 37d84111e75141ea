/*
 * Runs blocking HTTP requests through a libcurl loaded at run time, and builds and shortens
 * addresses. Requests and address building reach the library through one shared function table;
 * when it is missing they return a failure instead of throwing. Both httpGet and httpSend go to
 * perform, which sets up a fresh handle, gathers the reply in a size-limited sink and returns
 * either a response or an error text. An HTTP status such as 404 still counts as a response.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <optional>

#include "platform/dynamic_library.h"

namespace brellow {
namespace {

// libcurl and the two dozen libraries behind it are loaded on the first request, not at every
// start of the program: most commands never go online, and loading them costs more than the
// rest of a small command.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// None when the library cannot be loaded; then every request fails with an error.
const Curl* curl() {
  // Threads that arrive together wait for one load. A failed load is remembered too, so later
  // calls get null without another try.
  static const std::optional<Curl> loaded = []() {
    auto c = loadLibrary<Curl>("libcurl.so.4", [](void* lib, Curl& c) {
      return bindSymbol(lib, "curl_global_init", c.global_init) && bindSymbol(lib, "curl_easy_init", c.easy_init) &&
             bindSymbol(lib, "curl_easy_cleanup", c.easy_cleanup) &&
             bindSymbol(lib, "curl_easy_setopt", c.easy_setopt) &&
             bindSymbol(lib, "curl_easy_perform", c.easy_perform) &&
             bindSymbol(lib, "curl_easy_strerror", c.easy_strerror) &&
             bindSymbol(lib, "curl_easy_getinfo", c.easy_getinfo) && bindSymbol(lib, "curl_url", c.url) &&
             bindSymbol(lib, "curl_url_cleanup", c.url_cleanup) && bindSymbol(lib, "curl_url_set", c.url_set) &&
             bindSymbol(lib, "curl_url_get", c.url_get) && bindSymbol(lib, "curl_free", c.free) &&
             bindSymbol(lib, "curl_slist_append", c.slist_append) &&
             bindSymbol(lib, "curl_slist_free_all", c.slist_free_all);
    });
    // curl_global_init is not thread-safe; the static's initialization runs once. The process
    // never calls curl_global_cleanup.
    if (c) c->global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return loaded ? &*loaded : nullptr;
}

// Gathers the reply of one request. tooLong lets perform tell a stop for length from other
// transfer failures.
struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool tooLong = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit: with a limit of 10 and 8
  // bytes held, a chunk of 2 fits and a chunk of 3 is refused whole.
  if (sink->body.size() + n > sink->limit) {
    sink->tooLong = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

// Owns the handle of one request, so each early return frees it. api is declared first because the
// initializer of handle uses it.
struct EasyHandle {
  const Curl& api;
  CURL* handle = api.easy_init();
  ~EasyHandle() {
    if (handle) api.easy_cleanup(handle);
  }
};

// libcurl takes 0 as its default connect timeout or as no total timeout, so zero and negative
// durations become 1 ms to keep the request bounded.
long millis(std::chrono::milliseconds d) { return d.count() > 0 ? static_cast<long>(d.count()) : 1L; }

struct UrlHandle {
  const Curl& api;
  CURLU* handle = api.url();
  ~UrlHandle() {
    if (handle) api.url_cleanup(handle);
  }
};

}  // namespace

std::optional<std::string> buildUrl(std::string_view base, std::string_view path,
                                    const std::vector<std::pair<std::string, std::string>>& query) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // A query or fragment in the base would swallow the path that is joined on below.
  if (base.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  const Curl* api = curl();
  if (!api) return std::nullopt;
  UrlHandle url{*api};
  if (!url.handle) return std::nullopt;
  std::string joined = std::string(base) + std::string(path);
  if (api->url_set(url.handle, CURLUPART_URL, joined.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (api->url_get(url.handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  // The text belongs to curl, so it is copied and then given back with curl_free.
  std::string schemeText = scheme;
  api->free(scheme);
  // curl parses other schemes as well, such as ftp; they are turned away here.
  if (schemeText != "http" && schemeText != "https") return std::nullopt;
  for (const auto& [key, value] : query) {
    // URLENCODE escapes the value after the first "=" only, so the key must be plain.
    std::string item = key + "=" + value;
    // CURLU_APPENDQUERY joins each item to the earlier ones with "&", so their order and repeated
    // keys are kept.
    if (api->url_set(url.handle, CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) != CURLUE_OK)
      return std::nullopt;
  }
  char* text = nullptr;
  if (api->url_get(url.handle, CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out = text;
  api->free(text);
  return out;
}

std::string redactedUrl(std::string_view url) {
  // With neither character present the result is npos, and substr then returns the whole address.
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

namespace {

HttpResult perform(const HttpCall& call, bool follow, const HttpOptions& options) {
  const std::string& url = call.url;
  HttpResult result;
  const Curl* api = curl();
  if (!api) {
    result.error = "could not load libcurl for an HTTP request";
    return result;
  }
  EasyHandle easy{*api};
  if (!easy.handle) {
    result.error = "could not start an HTTP request";
    return result;
  }
  Sink sink;
  sink.limit = options.maxBodyBytes;
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  CURL* h = easy.handle;
  api->easy_setopt(h, CURLOPT_URL, url.c_str());
  // Any method other than "POST" goes out as a GET, and its body is not sent.
  if (call.method == "POST") {
    api->easy_setopt(h, CURLOPT_POST, 1L);
    // curl keeps this pointer without copying, so call.body must stay unchanged until easy_perform
    // returns. The explicit size lets the body contain zero bytes.
    api->easy_setopt(h, CURLOPT_POSTFIELDS, call.body.data());
    api->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
  } else {
    api->easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_slist* headers = nullptr;
  for (const auto& line : call.headers) headers = api->slist_append(headers, line.c_str());
  // No "Expect: 100-continue" wait before a larger body.
  if (call.method == "POST") headers = api->slist_append(headers, "Expect:");
  if (headers) api->easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  api->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps a redirect from leading to another kind of address, such as file.
  api->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easy_setopt(h, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  // Matters only when follow is set; a sixth redirect then ends the request with an error.
  api->easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  api->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millis(options.connectTimeout));
  api->easy_setopt(h, CURLOPT_TIMEOUT_MS, millis(options.totalTimeout));
  // Signals cannot interrupt a resolver on another thread; timeouts still apply.
  api->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  api->easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  api->easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  api->easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

  CURLcode code = api->easy_perform(h);
  // curl reads the list during the transfer without copying it, so it can be freed only after
  // easy_perform.
  if (headers) api->slist_free_all(headers);
  if (code != CURLE_OK) {
    // Going over the limit reaches curl as a plain write error, so the flag is tested first to
    // give the real reason.
    if (sink.tooLong) {
      result.error =
          "the reply of " + redactedUrl(url) + " is longer than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else {
      // curl's own texts name hosts and ports, not the query; still, say it our way.
      std::string detail = errorBuffer[0] ? errorBuffer : api->easy_strerror(code);
      result.error = "request to " + redactedUrl(url) + " failed: " + detail;
      auto query = url.find('?');
      if (query != std::string::npos) {
        std::string_view secretPart = std::string_view(url).substr(query);
        // Replaces the query, from its "?" on, wherever the text repeats it whole. The search
        // resumes 4 characters later, past the "?..." just written; otherwise an address ending in
        // a bare "?" would match its own replacement forever.
        for (auto at = result.error.find(secretPart); at != std::string::npos;
             at = result.error.find(secretPart, at + 4))
          result.error.replace(at, secretPart.size(), "?...");
      }
    }
    return result;
  }
  HttpResponse response;
  // curl writes a long through this pointer, so status must keep that type.
  api->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  result.response = std::move(response);
  return result;
}

}  // namespace

HttpResult httpGet(const std::string& url, const HttpOptions& options) {
  return perform(HttpCall{"GET", url, {}, {}}, true, options);
}

// With follow off, a 3xx reply comes back to the caller as an ordinary response.
HttpResult httpSend(const HttpCall& call, const HttpOptions& options) { return perform(call, false, options); }

}  // namespace brellow
