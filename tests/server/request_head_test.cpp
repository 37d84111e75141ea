/*
 * Checks the two steps that turn received bytes into a request: finding where the head ends, then
 * parsing it into method, target, fields and framing. The first step may be repeated as bytes
 * arrive; the second gets a whole head and a limit on the number of fields, and reports a problem
 * as an HTTP status in `refusal`, with 0 for success. The many refusals are mostly about framing,
 * since two readers who disagree on a body's length would disagree on where the next request
 * starts.
 */
#include "server/request_head.h"

#include <gtest/gtest.h>

namespace brellow::web {
namespace {

TEST(RequestHeadTest, TheEndOfTheHeadIsTheFirstBlankLine) {
  struct Case {
    std::string received;
    std::size_t end;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 27},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27},
      {"GET / HTTP/1.1\nHost: a\n\n", 24},
      {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 22},  // empty lines before the request line are skipped
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::string::npos},
      {"GET / HTTP/1.1\r\nHost: a\r\n", std::string::npos},
      {"\r\n\r\n", std::string::npos},
      {"", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(findHeadEnd(c.received), c.end) << c.received;
  // Resumed two bytes before where an earlier search stopped, it finds the same end.
  const std::string split = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  // Offset 23 is where the closing four bytes begin. The result is still counted from the start of
  // the buffer, not from that offset.
  EXPECT_EQ(findHeadEnd(split, split.size() - 4), split.size());
}

TEST(RequestHeadTest, AWellFormedHead) {
  // The second argument is the highest number of fields accepted, far above what this head has.
  RequestHead h = parseRequestHead(
      "POST /entry/save?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\ncontent-length:  12 \r\nX-Empty:\r\n"
      "Cookie: a=1; b=2\r\n\r\n",
      100);
  // Fatal, since the checks below only make sense for a head that was accepted.
  ASSERT_EQ(h.refusal, 0);
  EXPECT_EQ(h.method, "POST");
  EXPECT_EQ(h.target, "/entry/save?x=1");
  EXPECT_FALSE(h.http10);
  EXPECT_EQ(h.bodyLength, 12u);
  EXPECT_TRUE(h.keepAlive);
  EXPECT_FALSE(h.expectContinue);
  // Names keep the case they were sent in, values lose the spaces around them, and an empty value
  // is allowed.
  EXPECT_EQ(
      h.headers,
      (HttpFields{{"Host", "127.0.0.1:8080"}, {"content-length", "12"}, {"X-Empty", ""}, {"Cookie", "a=1; b=2"}}));
}

TEST(RequestHeadTest, FramingAndConnection) {
  struct Case {
    const char* head;
    std::uint64_t bodyLength;
    bool keepAlive;
    bool expectContinue;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0, true, false},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 0, false, false},
      {"GET / HTTP/1.1\r\nHost: a\r\nConnection: Upgrade, CLOSE\r\n\r\n", 0, false, false},
      {"GET / HTTP/1.0\r\n\r\n", 0, false, false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 0, true, false},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 0, true, false},
      {"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 16777216\r\nExpect: 100-Continue\r\n\r\n", 16777216, true, true},
      {"POST / HTTP/1.0\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n", 3, false, false},
  };
  for (const auto& c : cases) {
    // HTTP/1.1 stays open unless the Connection list names "close" in any case, HTTP/1.0 closes
    // unless it asks for keep-alive. An expectation from an HTTP/1.0 client is ignored. The 16 MiB
    // length is only declared: the parser sees the head and leaves limits on the body to others.
    RequestHead h = parseRequestHead(c.head, 100);
    ASSERT_EQ(h.refusal, 0) << c.head;
    EXPECT_EQ(h.bodyLength, c.bodyLength) << c.head;
    EXPECT_EQ(h.keepAlive, c.keepAlive) << c.head;
    EXPECT_EQ(h.expectContinue, c.expectContinue) << c.head;
  }
}

TEST(RequestHeadTest, MalformedHeadsAreRefused) {
  struct Case {
    const char* why;
    // A string, so that the NUL case can state its length of 29 bytes and not end at the NUL.
    std::string head;
    int status;
  } cases[] = {
      {"a length and chunks", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"chunks first", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", 400},
      {"chunks alone", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"any transfer coding", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: identity\r\n\r\n", 400},
      {"two equal lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 400},
      {"two lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"a list of lengths", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5, 5\r\n\r\n", 400},
      {"a signed length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: +5\r\n\r\n", 400},
      {"a negative length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
      {"an empty length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length:\r\n\r\n", 400},
      {"a length beyond 64 bits", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 18446744073709551616\r\n\r\n", 400},
      {"a hex length", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0x10\r\n\r\n", 400},
      {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"a folded line", "GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\n 2\r\n\r\n", 400},
      {"space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", 400},
      {"an empty name", "GET / HTTP/1.1\r\n: a\r\nHost: a\r\n\r\n", 400},
      {"a bare CR in a value", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", 400},
      {"a NUL in a value", std::string("GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n", 29), 400},
      {"a control in a value", "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", 400},
      {"an unknown expectation", "POST / HTTP/1.1\r\nHost: a\r\nExpect: 200-ok\r\n\r\n", 417},
      {"HTTP/2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
      {"HTTP/0.9", "GET /\r\n\r\n", 400},
      {"a junk version", "GET / HTTP/1.1x\r\nHost: a\r\n\r\n", 400},
      {"lower-case version", "GET / http/1.1\r\nHost: a\r\n\r\n", 400},
      {"two spaces", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a space in the target", "GET /a b HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a tab in the target", "GET /a\tb HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"a method that is no token", "G(T / HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"an empty request line", "\r\n\r\n", 400},
      {"binary junk", "\x16\x03\x01\x02\x01\xfc\x03\r\n\r\n", 400},
  };
  // The length 18446744073709551616 is 2^64, one more than 64 bits hold: a parser that wrapped
  // around would read 0 and take the body for the next request. Equal lengths sent twice are
  // refused as well, so no rule is needed for which one counts. Only an unknown expectation and an
  // unsupported version get a status other than 400.
  for (const auto& c : cases) EXPECT_EQ(parseRequestHead(c.head, 100).refusal, c.status) << c.why;
}

TEST(RequestHeadTest, TooManyFieldsAre431) {
  std::string head = "GET / HTTP/1.1\r\nHost: a\r\n";
  // Together with Host this makes four fields, so a limit of 4 is just met and a limit of 3 is
  // exceeded.
  for (int i = 0; i < 3; ++i) head += "X-" + std::to_string(i) + ": 1\r\n";
  head += "\r\n";
  EXPECT_EQ(parseRequestHead(head, 4).refusal, 0);
  EXPECT_EQ(parseRequestHead(head, 3).refusal, 431);
}

}  // namespace
}  // namespace brellow::web
