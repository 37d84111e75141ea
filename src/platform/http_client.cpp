#include "platform/http_client.h"

#include <curl/curl.h>

#include <mutex>

namespace brellow {
namespace {

void ensureCurlInitialized() {
  static std::once_flag once;
  // curl_global_init is not thread-safe; the process never calls curl_global_cleanup.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool tooLong = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body.size() + n > sink->limit) {
    sink->tooLong = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

struct EasyHandle {
  CURL* handle = curl_easy_init();
  ~EasyHandle() {
    if (handle) curl_easy_cleanup(handle);
  }
};

long millis(std::chrono::milliseconds d) { return d.count() > 0 ? static_cast<long>(d.count()) : 1L; }

struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() {
    if (handle) curl_url_cleanup(handle);
  }
};

}  // namespace

std::optional<std::string> buildUrl(std::string_view base, std::string_view path,
                                    const std::vector<std::pair<std::string, std::string>>& query) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  UrlHandle url;
  if (!url.handle) return std::nullopt;
  std::string joined = std::string(base) + std::string(path);
  if (curl_url_set(url.handle, CURLUPART_URL, joined.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(url.handle, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string schemeText = scheme;
  curl_free(scheme);
  if (schemeText != "http" && schemeText != "https") return std::nullopt;
  for (const auto& [key, value] : query) {
    // URLENCODE escapes the value after the first "=" only, so the key must be plain.
    std::string item = key + "=" + value;
    if (curl_url_set(url.handle, CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE) != CURLUE_OK)
      return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.handle, CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out = text;
  curl_free(text);
  return out;
}

std::string redactedUrl(std::string_view url) {
  auto cut = url.find_first_of("?#");
  return std::string(url.substr(0, cut));
}

HttpResult httpGet(const std::string& url, const HttpOptions& options) {
  ensureCurlInitialized();
  HttpResult result;
  EasyHandle easy;
  if (!easy.handle) {
    result.error = "could not start an HTTP request";
    return result;
  }
  Sink sink;
  sink.limit = options.maxBodyBytes;
  char errorBuffer[CURL_ERROR_SIZE] = {0};

  CURL* h = easy.handle;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millis(options.connectTimeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millis(options.totalTimeout));
  // Signals cannot interrupt a resolver on another thread; timeouts still apply.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    if (sink.tooLong) {
      result.error =
          "the reply of " + redactedUrl(url) + " is longer than " + std::to_string(options.maxBodyBytes) + " bytes";
    } else {
      // curl's own texts name hosts and ports, not the query; still, say it our way.
      std::string detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
      result.error = "request to " + redactedUrl(url) + " failed: " + detail;
      auto query = url.find('?');
      if (query != std::string::npos) {
        std::string_view secretPart = std::string_view(url).substr(query);
        for (auto at = result.error.find(secretPart); at != std::string::npos;
             at = result.error.find(secretPart, at + 4))
          result.error.replace(at, secretPart.size(), "?...");
      }
    }
    return result;
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  result.response = std::move(response);
  return result;
}

}  // namespace brellow
