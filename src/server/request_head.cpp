/*
 * Finds where a request's head ends and parses it into fields and framing. The caller searches
 * with findHeadEnd as bytes arrive, then passes the finished head to parseRequestHead. That reads
 * the request line, then collects the header lines, and lastly goes through the collected fields
 * for those that decide body length and connection reuse. A refusal is returned in a fresh
 * RequestHead, so no half-read fields go with it.
 */
#include "server/request_head.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace brellow::web {
namespace {

// RFC 9110 token characters.
bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case into lower: 'A' (0x41) becomes 'a' (0x61). The neighbours
  // stay outside the range, as '@' becomes 0x60 and '[' becomes 0x7b.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Field values: visible characters, spaces, tabs and bytes of UTF-8 or Latin-1 text; no controls.
bool isValueChar(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The next line of `rest`, without its LF or CRLF; none when a CR stands anywhere else.
std::optional<std::string_view> nextLine(std::string_view& rest) {
  auto lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  // Without an LF the line is all that is left and `rest` becomes empty; a further call then
  // yields an empty line.
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('\r') != std::string_view::npos) return std::nullopt;
  return line;
}

bool hasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    // Whole list elements are compared: "close" is found in "foo, Close" but not in "closed".
    if (sameAsciiWord(trimmed(list.substr(0, comma)), token)) return true;
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return false;
}

RequestHead refused(int status) {
  RequestHead h;
  h.refusal = status;
  return h;
}

bool readRequestLine(std::string_view line, RequestHead& head) {
  auto first = line.find(' ');
  // The version is all that follows the second space. In "GET /a b HTTP/1.1" it would be "b
  // HTTP/1.1", which matches no version and gives 400.
  auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  head.method = line.substr(0, first);
  head.target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (!isToken(head.method) || head.target.empty()) return false;
  if (!std::all_of(head.target.begin(), head.target.end(), [](char c) { return c > 0x20 && c != 0x7f; })) return false;
  if (version == "HTTP/1.1") return true;
  if (version == "HTTP/1.0") {
    head.http10 = true;
    return true;
  }
  // "HTTP/2.0" has the right shape and gives 505; "HTTP/2" is two characters short and gives 400.
  const bool looksLikeVersion = version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[6] == '.' &&
                                std::isdigit(static_cast<unsigned char>(version[5])) &&
                                std::isdigit(static_cast<unsigned char>(version[7]));
  head.refusal = looksLikeVersion ? 505 : 400;
  return false;
}

// RFC 9112 6.3: a body's length must be stated once, as plain digits.
std::optional<std::uint64_t> contentLength(std::string_view value) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The number must use up the whole value: "12, 12" stops at the comma, "+5" does not start with
  // a digit, and a value above 64 bits sets ec. All three are refused.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace

std::size_t findHeadEnd(std::string_view received, std::size_t from) {
  const std::size_t start = received.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return std::string_view::npos;
  for (std::size_t lf = received.find('\n', std::max(from, start)); lf != std::string_view::npos;
       lf = received.find('\n', lf + 1)) {
    // In "A\\r\\n\\r\\n" the LF at index 2 is followed by CR and LF at 3 and 4, so the second test
    // returns 5. Bare LFs and mixed endings count too.
    if (lf + 1 < received.size() && received[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < received.size() && received[lf + 1] == '\r' && received[lf + 2] == '\n') return lf + 3;
  }
  return std::string_view::npos;
}

RequestHead parseRequestHead(std::string_view text, std::size_t maxHeaders) {
  const std::size_t start = text.find_first_not_of("\r\n");
  std::string_view rest = start == std::string_view::npos ? std::string_view() : text.substr(start);
  RequestHead head;
  auto requestLine = nextLine(rest);
  if (!requestLine || !readRequestLine(*requestLine, head)) return refused(head.refusal ? head.refusal : 400);

  for (;;) {
    auto line = nextLine(rest);
    if (!line) return refused(400);
    if (line->empty()) break;
    // A folded line continues the one before it (RFC 9112 5.2 lets a server refuse it).
    if (isSpace(line->front())) return refused(400);
    auto colon = line->find(':');
    // A space before the colon, as in "Host : a", is no token character, so such a name is
    // refused.
    if (colon == std::string_view::npos || !isToken(line->substr(0, colon))) return refused(400);
    std::string_view value = trimmed(line->substr(colon + 1));
    if (!std::all_of(value.begin(), value.end(), [](char c) { return isValueChar(static_cast<unsigned char>(c)); }))
      return refused(400);
    // Checked before adding: exactly maxHeaders fields pass and the next one is refused.
    if (head.headers.size() == maxHeaders) return refused(431);
    head.headers.emplace_back(line->substr(0, colon), value);
  }

  int hosts = 0;
  int lengths = 0;
  std::optional<std::string_view> connection;
  for (const auto& [name, value] : head.headers) {
    if (sameAsciiWord(name, "Host")) {
      ++hosts;
    } else if (sameAsciiWord(name, "Transfer-Encoding")) {
      return refused(400);
    } else if (sameAsciiWord(name, "Content-Length")) {
      auto length = contentLength(value);
      if (++lengths > 1 || !length) return refused(400);
      head.bodyLength = *length;
    } else if (sameAsciiWord(name, "Connection")) {
      connection = value;
    } else if (sameAsciiWord(name, "Expect")) {
      if (!sameAsciiWord(value, "100-continue")) return refused(417);
      head.expectContinue = !head.http10;  // an HTTP/1.0 client cannot wait for it
    }
  }
  // RFC 9112 3.2: exactly one Host in HTTP/1.1.
  if (hosts > 1 || (hosts == 0 && !head.http10)) return refused(400);
  // The default depends on the version: HTTP/1.0 closes unless keep-alive is asked for, HTTP/1.1
  // stays open unless close is.
  head.keepAlive =
      head.http10 ? connection && hasToken(*connection, "keep-alive") : !(connection && hasToken(*connection, "close"));
  return head;
}

}  // namespace brellow::web
