/*
 * Finds a request's headers by name, whatever the case of their ASCII letters.
 */
#include "server/http_message.h"

#include <algorithm>

namespace brellow::web {
namespace {

// Unlike std::tolower, this does not depend on the locale; bytes outside A to Z pass unchanged.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

}  // namespace

bool sameAsciiWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (sameAsciiWord(k, name)) return v;
  return std::nullopt;
}

}  // namespace brellow::web
