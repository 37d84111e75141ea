#pragma once

// A small blocking HTTP(S) GET for calls to outside services. Every call is bounded in time,
// and neither the address nor anything derived from it reaches an error text with its query,
// because queries can carry credentials.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brellow {

struct HttpOptions {
  std::chrono::milliseconds connectTimeout{5000};
  std::chrono::milliseconds totalTimeout{15000};  // the whole exchange, connect included
  std::size_t maxBodyBytes = 8 * 1024 * 1024;     // a longer reply is a failure
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Either a response (of any status) or a transport failure.
struct HttpResult {
  std::optional<HttpResponse> response;
  std::string error;  // set when there is no response; never holds the query of the address
};

// Fetches `url` (http or https only; up to 5 redirects are followed). Safe to call from
// several threads at once.
HttpResult httpGet(const std::string& url, const HttpOptions& options = {});

// One request with these header lines ("Name: value") and, for a POST, this body; redirects are
// not followed (they would drop the body or carry the headers elsewhere). Header values never
// reach an error text.
struct HttpCall {
  std::string method = "GET";  // GET or POST
  std::string url;
  std::vector<std::string> headers;
  std::string body;
};
HttpResult httpSend(const HttpCall& call, const HttpOptions& options = {});

// `base` (an http or https address, trailing slashes ignored) followed by `path`, with the
// query items percent-encoded; none when that is no valid http or https address.
std::optional<std::string> buildUrl(std::string_view base, std::string_view path,
                                    const std::vector<std::pair<std::string, std::string>>& query);

// The address without its query and fragment, for messages: "https://h/api?x=1" gives "https://h/api".
std::string redactedUrl(std::string_view url);

}  // namespace brellow
