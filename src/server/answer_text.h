#pragma once

// An answer's bytes on the wire: the status line and header fields, and the chunks of a stream.

#include <ctime>
#include <string>
#include <string_view>

#include "server/http_message.h"

namespace brellow::web {

struct AnswerFraming {
  bool keepAlive = true;  // else "Connection: close"
  bool http10 = false;    // the client speaks HTTP/1.0: no chunks, keep-alive said out loud
  std::time_t date = 0;   // for the Date field
};

// "Not Found" for 404; "Unknown" for a status without a phrase here.
std::string_view reasonPhrase(int status);

// The status line and fields of `answer`, ending in the blank line: `defaults` first, then the
// answer's own fields, then the framing (Content-Type, Content-Length or chunked, Connection).
// A field whose name or value would break a line is left out.
std::string answerHead(const HttpAnswer& answer, const HttpFields& defaults, const AnswerFraming& framing);

// Whether the answer's body is sent in chunks (a stream to an HTTP/1.1 client).
bool isChunked(const HttpAnswer& answer, const AnswerFraming& framing);
// One piece of a chunked body; the empty piece is the last chunk.
std::string chunk(std::string_view piece);

}  // namespace brellow::web
