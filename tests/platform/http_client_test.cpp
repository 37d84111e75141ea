/*
 * Checks the HTTP client from building an address to reading a reply. buildUrl and redactedUrl are
 * tested as plain text functions, httpGet against small local servers and a port without a
 * listener. A result holds either a response, whatever its status, or an error text, and that text
 * must not reveal the query, which carries the app id.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include "support/fake_http_server.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;

// Two short time limits keep the case of the silent server quick. The body limit keeps its default
// here, and the size test lowers it in a copy.
const HttpOptions kShort{200ms, 400ms};

TEST(HttpClientBuildUrlTest, JoinsBaseAndPathAndEncodesTheQuery) {
  struct Case {
    std::string base;
    std::string value;
    std::optional<std::string> expected;
  };
  // A slash at the end of the base is not doubled, and a path prefix is kept. The value is
  // escaped, so a&b=c stays one parameter as a%26b%3dc. A base that already has a query gives
  // nullopt.
  const Case cases[] = {
      {"https://rates.example", "abc123", "https://rates.example/api/latest.json?app_id=abc123"},
      {"https://rates.example/", "abc123", "https://rates.example/api/latest.json?app_id=abc123"},
      {"http://127.0.0.1:8081/prefix", "x", "http://127.0.0.1:8081/prefix/api/latest.json?app_id=x"},
      {"https://rates.example", "a&b=c", "https://rates.example/api/latest.json?app_id=a%26b%3dc"},
      {"ftp://rates.example", "x", std::nullopt},
      {"not an address", "x", std::nullopt},
      {"", "x", std::nullopt},
      {"https://rates.example?app_id=other", "x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(buildUrl(c.base, "/api/latest.json", {{"app_id", c.value}}), c.expected) << c.base << " " << c.value;
}

TEST(HttpClientRedactTest, DropsQueryAndFragment) {
  EXPECT_EQ(redactedUrl("https://h/api/latest.json?app_id=secret"), "https://h/api/latest.json");
  // The question mark comes after the # here, so cutting at the question mark alone would leave
  // #part behind.
  EXPECT_EQ(redactedUrl("https://h/page#part?x"), "https://h/page");
  EXPECT_EQ(redactedUrl("https://h/plain"), "https://h/plain");
}

TEST(HttpClientGetTest, ReturnsStatusAndBodyOfAnyStatus) {
  FakeHttpServer server([](const std::string& target) {
    if (target == "/ok") return FakeHttpServer::Reply{200, "{\"a\":1}", false};
    return FakeHttpServer::Reply{404, "missing", false};
  });
  auto ok = httpGet(server.baseUrl() + "/ok", kShort);
  ASSERT_TRUE(ok.response) << ok.error;
  EXPECT_EQ(ok.response->status, 200);
  EXPECT_EQ(ok.response->body, "{\"a\":1}");

  // A 404 is still a response, not an error. The server receives the full query, as only error
  // texts are redacted.
  auto missing = httpGet(server.baseUrl() + "/gone?app_id=secret", kShort);
  ASSERT_TRUE(missing.response) << missing.error;
  EXPECT_EQ(missing.response->status, 404);
  EXPECT_EQ(missing.response->body, "missing");
  EXPECT_EQ(server.targets().back(), "/gone?app_id=secret");
}

TEST(HttpClientGetTest, TransportFailuresKeepTheQueryOutOfTheError) {
  // Two ways to get no response: this server is told to leave the request unanswered, and the
  // other address has no listener.
  FakeHttpServer silent([](const std::string&) { return FakeHttpServer::Reply{200, "", true}; });
  const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(test::unusedPort()) + "/api?app_id=s3cr3t";
  const std::string silentUrl = silent.baseUrl() + "/api?app_id=s3cr3t";
  for (const auto& url : {refusedUrl, silentUrl}) {
    auto result = httpGet(url, kShort);
    EXPECT_FALSE(result.response) << url;
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.error.find("s3cr3t"), std::string::npos) << result.error;
    // The error must still name the address without its query, so that a failure can be traced.
    EXPECT_NE(result.error.find(redactedUrl(url)), std::string::npos) << result.error;
  }
}

TEST(HttpClientGetTest, RejectsRepliesOverTheSizeLimit) {
  FakeHttpServer server(FakeHttpServer::always(std::string(5000, 'x')));
  HttpOptions small = kShort;
  small.maxBodyBytes = 1000;
  // The body of 5000 bytes passes the limit of 1000, and the result is an error with no response,
  // not a shortened body.
  auto result = httpGet(server.baseUrl() + "/big", small);
  EXPECT_FALSE(result.response);
  EXPECT_NE(result.error.find("longer than 1000 bytes"), std::string::npos) << result.error;
}

TEST(HttpClientGetTest, OnlyWebSchemes) {
  auto result = httpGet("file:///etc/passwd", kShort);
  EXPECT_FALSE(result.response);
}

}  // namespace
}  // namespace brellow
