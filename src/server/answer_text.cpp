/*
 * Builds the text that goes before and around an answer's body. answerHead writes the status line,
 * passes the named fields through addField and then appends the framing lines itself. isChunked
 * decides how the body is delimited, and the sender has to follow it: where it is true, the pieces
 * go through chunk and an empty piece ends the body. No state is kept between calls.
 */
#include "server/answer_text.h"

#include <algorithm>
#include <cstdio>

#include "server/http_message.h"

namespace brellow::web {
namespace {

bool breaksLine(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Drops an unfit field silently and leaves the rest of the head intact. A value such as "a\r\nB:
// c" would otherwise end its line early and add a second field, B.
void addField(std::string& out, std::string_view name, std::string_view value) {
  if (name.empty() || breaksLine(name) || breaksLine(value) || name.find(':') != std::string_view::npos) return;
  out.append(name).append(": ").append(value).append("\r\n");
}

bool hasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

// RFC 9110 5.6.7, in English whatever the process's locale.
std::string httpDate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  // gmtime_r fills the caller's own tm, so concurrent calls share no buffer. A date of 0 gives
  // tm_wday 4 and tm_year 70, hence "Thu, 01 Jan 1970 00:00:00 GMT".
  gmtime_r(&t, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 417:
      return "Expectation Failed";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Content";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

bool isChunked(const HttpAnswer& answer, const AnswerFraming& framing) { return answer.isStream() && !framing.http10; }

std::string answerHead(const HttpAnswer& answer, const HttpFields& defaults, const AnswerFraming& framing) {
  std::string out = framing.http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out.append(std::to_string(answer.status)).append(" ").append(reasonPhrase(answer.status)).append("\r\n");
  addField(out, "Date", httpDate(framing.date));
  // An answer's own field stands in for a default of the same name (the device's scripts need a
  // policy of their own).
  for (const auto& [name, value] : defaults) {
    const bool own = std::any_of(answer.headers.begin(), answer.headers.end(),
                                 [&](const auto& field) { return sameAsciiWord(field.first, name); });
    if (!own) addField(out, name, value);
  }
  for (const auto& [name, value] : answer.headers) addField(out, name, value);
  if (!answer.contentType.empty()) addField(out, "Content-Type", answer.contentType);
  // A stream to an HTTP/1.0 client gets neither line, so only closing the connection can mark its
  // end and keepAlive must be false for it. Statuses without a body get no length either. An
  // answer without a contentType is declared as 0 bytes, whatever its body holds.
  if (isChunked(answer, framing))
    out.append("Transfer-Encoding: chunked\r\n");
  else if (!answer.isStream() && !hasNoBody(answer.status))
    out.append("Content-Length: ")
        .append(std::to_string(answer.contentType.empty() ? 0 : answer.body.size()))
        .append("\r\n");
  // HTTP/1.1 connections persist unless told otherwise, HTTP/1.0 ones close, so only the departure
  // from each default is written.
  if (!framing.keepAlive)
    out.append("Connection: close\r\n");
  else if (framing.http10)
    out.append("Connection: keep-alive\r\n");
  out.append("\r\n");
  return out;
}

std::string chunk(std::string_view piece) {
  char size[20];
  // The size is in hex: 26 bytes start with "1a\r\n". An empty piece becomes "0\r\n\r\n", which
  // ends the body, so it must not be sent midway through a stream.
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  std::string out(size);
  out.append(piece).append("\r\n");
  return out;
}

}  // namespace brellow::web
