#pragma once

// A request's head (its request line and header fields) read from the bytes received, and how
// its body is framed. Strict where a lenient reading could let a proxy in front and this server
// see two different requests: a malformed head is refused whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/http_message.h"

namespace brellow::web {

struct RequestHead {
  int refusal = 0;  // 0: well formed; else the status to answer before closing the connection
  std::string method;
  std::string target;  // as sent
  bool http10 = false;
  HttpFields headers;
  std::uint64_t bodyLength = 0;  // from Content-Length; none sent: no body
  bool keepAlive = true;         // the connection may carry another request after this one
  bool expectContinue = false;   // the client waits for "100 Continue" before sending the body
};

// The offset just past the blank line that ends the head in `received`, or npos while it has not
// all arrived. Empty lines before the request line are skipped. `from` resumes an earlier search.
std::size_t findHeadEnd(std::string_view received, std::size_t from = 0);

// Reads the head, `text` being the bytes up to findHeadEnd's offset. Beyond `maxHeaders` fields
// the refusal is 431. A Transfer-Encoding (this server takes no chunked bodies) or a repeated or
// malformed Content-Length is refused with 400, as RFC 9112 allows.
RequestHead parseRequestHead(std::string_view text, std::size_t maxHeaders);

}  // namespace brellow::web
