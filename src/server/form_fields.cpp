/*
 * Takes apart what a browser sends as text: the request target, URL-encoded pairs and multipart
 * bodies. readFormBody chooses the reader by media type; the multipart reader walks from delimiter
 * to delimiter, and partName and parameter tell it what each part is. Text is split at its
 * separators first and percent-decoded afterwards, so an encoded separator stays data. Malformed
 * multipart input and unfit targets give no result, while a bad percent escape is kept as it
 * stands.
 */
#include "server/form_fields.h"

#include <algorithm>
#include <functional>

namespace brellow::web {
namespace {

// Exactly this many parts are accepted: the closing delimiter is looked for before the count is
// checked, so only a further part makes the body fail.
constexpr std::size_t kMaxParts = 1000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The `;`-separated parameters after a header value's first word ("form-data; name=\"a\""), by
// name regardless of case; quoted values unquoted.
std::optional<std::string> parameter(std::string_view value, std::string_view name) {
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = trimmed(value.substr(i, eq - i));
    std::string text;
    i = eq + 1;
    // Quoted text is read character by character so that a semicolon inside it does not end the
    // parameter: name="a;b" gives a;b. A backslash is dropped and the character after it is taken
    // literally, so \" does not close the quotes.
    if (i < value.size() && value[i] == '"') {
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        text += value[i];
      }
      if (i >= value.size()) return std::nullopt;  // no closing quote
      i = value.find(';', i);
    } else {
      const std::size_t end = value.find(';', i);
      text = trimmed(value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
      i = end;
    }
    if (sameAsciiWord(key, name)) return text;
  }
  return std::nullopt;
}

// The name and whether it is a file, from a part's header lines; none without a form-data name.
struct PartName {
  std::string name;
  bool file = false;
};
// The first Content-Disposition line decides and other header lines are skipped. The mere presence
// of filename marks a file, even when its value is empty, as browsers send for a file input left
// blank.
std::optional<PartName> partName(std::string_view headers) {
  while (!headers.empty()) {
    const auto end = headers.find("\r\n");
    const std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !sameAsciiWord(trimmed(line.substr(0, colon)), "Content-Disposition"))
      continue;
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (!sameAsciiWord(trimmed(value.substr(0, value.find(';'))), "form-data")) return std::nullopt;
    auto name = parameter(value, "name");
    if (!name) return std::nullopt;
    return PartName{*name, parameter(value, "filename").has_value()};
  }
  return std::nullopt;
}

std::optional<FormBody> readMultipart(std::string_view contentType, std::string_view body) {
  const auto boundary = parameter(contentType, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
  // The line break before the dashes belongs to the delimiter, so it does not end up in the
  // content. With boundary XY, "1\r\n--XY" ends a part whose content is "1".
  const std::string delimiter = "\r\n--" + *boundary;
  // The searcher keeps iterators into delimiter, which must therefore stay alive and unchanged
  // while next is in use. Its tables are built once for all parts.
  const std::boyer_moore_horspool_searcher find(delimiter.begin(), delimiter.end());
  auto next = [&](std::size_t from) {
    auto it = std::search(body.begin() + std::ptrdiff_t(from), body.end(), find);
    return it == body.end() ? std::string_view::npos : std::size_t(it - body.begin());
  };

  // The first delimiter has no line break before it when the body starts with it.
  const std::string_view first = std::string_view(delimiter).substr(2);
  std::size_t pos = first.size();
  if (!body.starts_with(first)) {
    const auto at = next(0);
    if (at == std::string_view::npos) return std::nullopt;
    pos = at + delimiter.size();
  }

  FormBody form;
  for (std::size_t parts = 0;; ++parts) {
    if (body.substr(pos, 2) == "--") return form;  // the closing delimiter; the rest is ignored
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    // Only blanks may stand between a delimiter and its line end. With boundary XY, a content line
    // starting with --XYZ also matches the delimiter, and the whole body is refused here.
    if (body.substr(pos, 2) != "\r\n" || parts == kMaxParts) return std::nullopt;
    pos += 2;
    std::size_t contentStart;
    std::string_view headers;
    // A part without headers starts with the blank line itself. It has no name, so its content is
    // stepped over and not kept.
    if (body.substr(pos, 2) == "\r\n") {
      contentStart = pos + 2;
    } else {
      const auto headersEnd = body.find("\r\n\r\n", pos);
      if (headersEnd == std::string_view::npos) return std::nullopt;
      headers = body.substr(pos, headersEnd - pos);
      contentStart = headersEnd + 4;
    }
    const auto contentEnd = next(contentStart);
    // Without a further delimiter the body was cut short, so it is refused as a whole and the
    // fields read so far are discarded.
    if (contentEnd == std::string_view::npos) return std::nullopt;
    const std::string_view content = body.substr(contentStart, contentEnd - contentStart);
    if (auto part = partName(headers)) {
      // The name "file" makes a part the upload, with or without a filename; the first one wins.
      // Files under other names are dropped, so their bytes do not appear among the fields.
      if (part->name == "file") {
        if (!form.upload) form.upload = std::string(content);
      } else if (!part->file) {
        form.fields.emplace_back(std::move(part->name), content);
      }
    }
    pos = contentEnd + delimiter.size();
  }
}

}  // namespace

std::string_view mediaType(std::string_view contentType) {
  return trimmed(contentType.substr(0, contentType.find(';')));
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Needs two hex digits after the sign: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%zz" or a
    // final "%4" is copied unchanged. Decoding is done once, so "%2541" becomes "%41".
    if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<RequestTarget> splitTarget(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  const auto question = target.find('?');
  RequestTarget out;
  // A plus sign stays a plus in the path. The query is passed on undecoded, because decoding it
  // here would turn %26 into a separator.
  out.path = percentDecode(target.substr(0, question), false);
  if (question != std::string_view::npos) out.query = target.substr(question + 1);
  // Runs on the decoded path so that control characters written as %00 or %0A are refused too.
  if (std::any_of(out.path.begin(), out.path.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
    return std::nullopt;
  return out;
}

// Appends in order and keeps duplicates: "a=1&&b=x+y&c" adds (a, 1), (b, "x y") and (c, empty).
// Only the first equals sign splits, so "k=a=b" has the value "a=b".
void appendUrlEncoded(std::string_view text, HttpFields& out) {
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    out.emplace_back(percentDecode(pair.substr(0, eq), true),
                     eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1), true));
  }
}

std::optional<FormBody> readFormBody(std::string_view contentType, std::string_view body) {
  const std::string_view type = mediaType(contentType);
  if (sameAsciiWord(type, "application/x-www-form-urlencoded")) {
    FormBody form;
    appendUrlEncoded(body, form.fields);
    return form;
  }
  if (sameAsciiWord(type, "multipart/form-data")) return readMultipart(contentType, body);
  // An absent or different type is not an error: it yields an empty form, so no result means only
  // that a multipart body could not be read.
  return FormBody{};
}

}  // namespace brellow::web
