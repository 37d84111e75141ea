#pragma once

// The fields a request carries in its target and body: percent-decoding, queries and
// urlencoded forms, multipart forms. Pure functions; a field's text is checked by the page that
// takes it (UTF-8, lengths), not here.

#include <optional>
#include <string>
#include <string_view>

#include "server/http_message.h"

namespace brellow::web {

// %XX escapes decoded, and '+' as a space where `plusIsSpace` (queries and form bodies). A '%'
// without two hex digits after it stays as it is, as browsers read it.
std::string percentDecode(std::string_view text, bool plusIsSpace);

struct RequestTarget {
  std::string path;   // decoded
  std::string query;  // as sent
};
// The path and query of an origin-form target ("/a%20b?x=1"); none for any other form, or for a
// path that holds a control character once decoded.
std::optional<RequestTarget> splitTarget(std::string_view target);

// The media type of a Content-Type value, without its parameters ("text/html; charset=x" → "text/html").
std::string_view mediaType(std::string_view contentType);

// Appends the fields of "a=1&b=2" (a query or an application/x-www-form-urlencoded body); a
// field without '=' has an empty value.
void appendUrlEncoded(std::string_view text, HttpFields& out);

struct FormBody {
  HttpFields fields;
  std::optional<std::string> upload;  // the part named "file"
};
// The fields of a request body by its Content-Type: urlencoded, or multipart/form-data; none for
// a malformed multipart body. Other types carry no fields.
std::optional<FormBody> readFormBody(std::string_view contentType, std::string_view body);

}  // namespace brellow::web
