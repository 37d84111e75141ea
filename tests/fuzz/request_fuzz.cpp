// libFuzzer target: arbitrary bytes through the HTTP request parsing of the socket server.
// Built only with -DBRELLOW_FUZZ=ON (clang).
//
// Besides not crashing it checks one property: a head that is taken, written out again in the
// plain form (CRLF lines, one space after each colon), reads back to the same request.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/form_fields.h"
#include "server/request_head.h"

namespace {

using namespace brellow::web;

void check(bool ok) {
  if (!ok) std::abort();
}

void headRoundTrip(std::string_view text) {
  const std::size_t end = findHeadEnd(text);
  if (end == std::string_view::npos) return;
  const RequestHead head = parseRequestHead(text.substr(0, end), 100);
  if (head.refusal != 0) return;
  check(!head.method.empty() && !head.target.empty());
  std::string again = head.method + " " + head.target + (head.http10 ? " HTTP/1.0" : " HTTP/1.1") + "\r\n";
  for (const auto& [name, value] : head.headers) again += name + ": " + value + "\r\n";
  again += "\r\n";
  check(findHeadEnd(again) == again.size());
  const RequestHead reread = parseRequestHead(again, 100);
  check(reread.refusal == 0 && reread.method == head.method && reread.target == head.target &&
        reread.headers == head.headers && reread.bodyLength == head.bodyLength && reread.keepAlive == head.keepAlive &&
        reread.expectContinue == head.expectContinue);
  if (auto target = splitTarget(head.target)) {
    check(target->path.size() <= head.target.size());
    HttpFields fields;
    appendUrlEncoded(target->query, fields);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  headRoundTrip(text);
  // The first line is a boundary, the rest a multipart body.
  const auto lf = text.find('\n');
  if (lf != std::string_view::npos) {
    const std::string type = "multipart/form-data; boundary=" + std::string(text.substr(0, lf));
    if (auto form = readFormBody(type, text.substr(lf + 1)); form && form->upload) check(form->upload->size() <= size);
  }
  check(percentDecode(text, true).size() <= size);
  return 0;
}
