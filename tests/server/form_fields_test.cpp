/*
 * Feeds tables of strings to the parsers of request targets and form bodies and compares what
 * comes out. They build on one another: percent decoding serves the target's path and the
 * URL-encoded fields, and a body is read as URL-encoded or multipart by its content type. The
 * tests also fix how strict each is: a broken escape stays as plain text, while a bad target or
 * multipart body is refused as a whole.
 */
#include "server/form_fields.h"

#include <gtest/gtest.h>

namespace brellow::web {
namespace {

TEST(FormFieldsTest, PercentDecoding) {
  struct Case {
    const char* text;
    bool plusIsSpace;
    // A string and not a `const char*`, because one expected value holds a NUL that would cut it
    // short.
    std::string decoded;
  } cases[] = {
      {"a%20b", false, "a b"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2B", true, "+"},
      {"%e2%82%AC", false, "\xe2\x82\xac"},
      {"%FF", false, "\xff"},                  // not UTF-8: the page that takes it says so
      {"1%00", false, std::string("1\0", 2)},  // likewise
      {"100%", false, "100%"},
      {"%4", false, "%4"},
      {"%zz", false, "%zz"},
      {"%%41", false, "%A"},
      {"", false, ""},
  };
  // In `%%41` the first percent sign is not followed by two hex digits and stays, then `%41`
  // becomes "A".
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.text, c.plusIsSpace), c.decoded) << c.text;
}

TEST(FormFieldsTest, TheTargetsPathIsDecodedAndItsQueryKept) {
  auto t = splitTarget("/static/a%20b.css?q=a+b&x=%26");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->path, "/static/a b.css");
  // The query stays encoded because it has yet to be split: decoding `%26` now would turn it into
  // a separator.
  EXPECT_EQ(t->query, "q=a+b&x=%26");
  EXPECT_EQ(splitTarget("/a+b")->path, "/a+b");
  EXPECT_EQ(splitTarget("/?")->query, "");
  // Either no path from the root, or a path that decodes to a control character. The check has to
  // follow the decoding: `%0d%0a` is harmless text before it and a line break after it.
  for (const char* refused :
       {"", "*", "http://evil.example/", "static/app.css", "/a%00b", "/a%0d%0aSet-Cookie:x", "/%7f"})
    EXPECT_FALSE(splitTarget(refused)) << refused;
}

TEST(FormFieldsTest, UrlEncodedFields) {
  struct Case {
    const char* text;
    // Compared as an ordered list, so repeated names keep both values in the order sent.
    HttpFields fields;
  } cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"note=caf%C3%A9+au+lait", {{"note", "café au lait"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"&&a=1&", {{"a", "1"}}},
      {"=v", {{"", "v"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"k%3D=v%26", {{"k=", "v&"}}},
      {"", {}},
  };
  // Pairs are split at `&` and then at the first `=`, and decoded last: "a=b=c" gives the value
  // "b=c", and "k%3D=v%26" the name "k=". Empty pieces between separators are dropped, but an
  // empty name with a value is kept.
  for (const auto& c : cases) {
    // The function appends, so each case needs its own empty list.
    HttpFields out;
    appendUrlEncoded(c.text, out);
    EXPECT_EQ(out, c.fields) << c.text;
  }
}

TEST(FormFieldsTest, ABodyIsReadByItsType) {
  auto urlencoded = readFormBody("Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1");
  ASSERT_TRUE(urlencoded);
  EXPECT_EQ(urlencoded->fields, (HttpFields{{"a", "1"}}));
  for (const char* other : {"text/plain", "application/json", ""}) {
    // Another type is no error: the form is there but empty.
    auto none = readFormBody(other, "a=1");
    ASSERT_TRUE(none) << other;
    EXPECT_TRUE(none->fields.empty()) << other;
  }
}

// Each part is its header lines, a blank line and its content. The line break before a delimiter
// belongs to the delimiter: one part `p` with boundary `B` gives "--B\r\np\r\n--B--\r\n".
std::string multipart(const std::string& boundary, const std::vector<std::string>& parts) {
  std::string body;
  for (const auto& p : parts) body += "--" + boundary + "\r\n" + p + "\r\n";
  return body + "--" + boundary + "--\r\n";
}

TEST(FormFieldsTest, AMultipartFormGivesItsFileAndFields) {
  // Has a line that begins with two dashes and ends in a line break of its own; neither may be cut
  // off.
  const std::string csv = "Date,Amount\r\n2026-01-01,12.50\r\n--not-the-boundary\r\n";
  const std::string body = multipart("----WebKitFormBoundaryX3",
                                     {"Content-Disposition: form-data; name=\"file\"; filename=\"a \\\"b\\\".csv\"\r\n"
                                      "Content-Type: text/csv\r\n\r\n" +
                                          csv,
                                      "Content-Disposition: form-data; name=note\r\n\r\nhello",
                                      "content-disposition: form-data; name=\"other\"; filename=\"x.bin\"\r\n\r\nxx",
                                      "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"});
  auto form =
      readFormBody("multipart/form-data; boundary=----WebKitFormBoundaryX3", "preamble\r\n" + body + "epilogue");
  ASSERT_TRUE(form);
  ASSERT_TRUE(form->upload);
  EXPECT_EQ(*form->upload, csv);
  // The file called "other" appears nowhere: a part with a file name that is not the expected
  // field is dropped.
  EXPECT_EQ(form->fields, (HttpFields{{"note", "hello"}, {"empty", ""}}));

  // A quoted boundary, and a file that is not text.
  const std::string binary("\x00\xff\r\n-", 5);
  auto quoted = readFormBody("multipart/form-data; boundary=\"a b\"",
                             multipart("a b", {"Content-Disposition: form-data; name=\"file\"\r\n\r\n" + binary}));
  // This part has no file name, so the field name "file" alone makes it the upload. Its bytes
  // include a NUL and end like the start of a delimiter.
  ASSERT_TRUE(quoted && quoted->upload);
  EXPECT_EQ(*quoted->upload, binary);
}

TEST(FormFieldsTest, AMalformedMultipartFormIsRefused) {
  const std::string type = "multipart/form-data; boundary=B";
  // Well formed by itself, so a case that uses it fails only for the reason it names.
  const std::string part = "Content-Disposition: form-data; name=\"file\"\r\n\r\nx";
  struct Case {
    const char* why;
    std::string contentType;
    std::string body;
  } cases[] = {
      {"no boundary", "multipart/form-data", multipart("B", {part})},
      {"an empty boundary", "multipart/form-data; boundary=", multipart("B", {part})},
      {"a boundary too long", "multipart/form-data; boundary=" + std::string(71, 'b'),
       multipart(std::string(71, 'b'), {part})},
      {"an unclosed quote", "multipart/form-data; boundary=\"B", multipart("B", {part})},
      {"no delimiter", type, "just text"},
      {"no closing delimiter", type, "--B\r\n" + part + "\r\n"},
      {"a part without its blank line", type, "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n--B--"},
      {"junk after a delimiter", type, "--Bjunk\r\n" + part + "\r\n--B--"},
      {"an empty body", type, ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(readFormBody(c.contentType, c.body)) << c.why;
}

}  // namespace
}  // namespace brellow::web
