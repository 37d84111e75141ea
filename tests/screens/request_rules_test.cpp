/*
 * Checks the decisions made about a request from its headers, path and peer: local, remote or
 * refused; which address a login attempt counts against; same origin or not; whether it may start
 * a session; how big its body may be. Most tests walk a table of inputs and print the input beside
 * a failed check, so the row can be found. judgeHost goes by the Host header and the policy;
 * judgeAccess adds the peer and whether a proxy forwarded the request, which can turn a local
 * verdict into a remote one. The tests share no state.
 */
#include "screens/request_rules.h"

#include <gtest/gtest.h>

namespace brellow::web {
namespace {

TEST(RequestRulesTest, LoopbackAddresses) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost", "LOCALHOST"})
    EXPECT_TRUE(isLoopbackAddress(host)) << host;
  for (const char* host : {"0.0.0.0", "192.168.1.5", "::", "example.org", "128.0.0.1"})
    EXPECT_FALSE(isLoopbackAddress(host)) << host;
}

TEST(RequestRulesTest, HostHeadersOnALoopbackServer) {
  // The public name is listed in lower case without a port, yet "Money.Example.org:443" matches
  // it: the port is split off and case ignored before the lookup.
  HostPolicy policy{.loopbackOnly = true, .publicHosts = {"money.example.org"}};
  struct Case {
    const char* header;
    HostAccess expected;
  } cases[] = {
      {"127.0.0.1:8080", HostAccess::local},
      {"localhost:8080", HostAccess::local},
      {"LocalHost", HostAccess::local},
      {"[::1]:8080", HostAccess::local},
      {"money.example.org", HostAccess::remote},
      {"Money.Example.org:443", HostAccess::remote},
      {"evil.example:8080", HostAccess::refused},  // DNS rebinding
      {"127.0.0.1.evil.example", HostAccess::refused},
      {"", HostAccess::refused},
      {"localhost:80x", HostAccess::refused},
      {"[::1", HostAccess::refused},
      {"local host", HostAccess::refused},
  };
  for (const auto& c : cases) EXPECT_EQ(judgeHost(c.header, policy), c.expected) << c.header;
}

TEST(RequestRulesTest, BeyondLoopbackEveryNameNeedsTheToken) {
  // With loopbackOnly off, a well-formed name is accepted without being listed, but even localhost
  // becomes remote. A malformed header is still refused.
  HostPolicy policy{.loopbackOnly = false};
  EXPECT_EQ(judgeHost("localhost:8080", policy), HostAccess::remote);
  EXPECT_EQ(judgeHost("192.168.1.5:8080", policy), HostAccess::remote);
  EXPECT_EQ(judgeHost("bad host", policy), HostAccess::refused);
}

TEST(RequestRulesTest, ALoopbackNameIsLocalOnlyFromThisMachineWithNoProxyBetween) {
  HostPolicy loopback{.loopbackOnly = true, .publicHosts = {"money.example.org"}};
  // Local needs three things together: a loopback name, a loopback peer and no forwarding. An
  // empty peer counts as not this machine, and a refused name stays refused even from 127.0.0.1.
  struct Case {
    const char* host;
    const char* peer;
    bool forwarded;
    HostAccess expected;
  } cases[] = {
      {"localhost:8080", "127.0.0.1", false, HostAccess::local},
      {"[::1]:8080", "::1", false, HostAccess::local},
      {"localhost:8080", "127.0.0.1", true, HostAccess::remote},  // a proxy passed the client's Host on
      {"127.0.0.1:8080", "192.168.1.9", false, HostAccess::remote},
      {"localhost", "", false, HostAccess::remote},
      {"money.example.org", "127.0.0.1", true, HostAccess::remote},
      {"evil.example", "127.0.0.1", false, HostAccess::refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judgeAccess(c.host, c.peer, c.forwarded, loopback), c.expected) << c.host << " from " << c.peer;
  for (const char* name : {"Forwarded", "X-Forwarded-For", "x-forwarded-host", "X-FORWARDED-PROTO"})
    EXPECT_TRUE(isForwardingHeader(name)) << name;
  // X-Real-Forwarded holds the word but does not count, so a plain substring search would be wrong
  // here.
  for (const char* name : {"Host", "X-Real-Forwarded", "Origin"}) EXPECT_FALSE(isForwardingHeader(name)) << name;
}

TEST(RequestRulesTest, LoginAttemptsCountAgainstTheClientBehindTheLocalProxy) {
  using O = std::optional<std::string>;
  EXPECT_EQ(clientAddress("192.168.1.9", std::nullopt), "192.168.1.9");
  EXPECT_EQ(clientAddress("192.168.1.9", O("10.0.0.1")), "192.168.1.9");  // only a local proxy is heard
  EXPECT_EQ(clientAddress("127.0.0.1", O("203.0.113.7")), "203.0.113.7");
  EXPECT_EQ(clientAddress("127.0.0.1", O("6.6.6.6, 203.0.113.7 ")), "203.0.113.7");  // the proxy's own entry
  // An empty header names nobody, so the count falls back to the peer.
  EXPECT_EQ(clientAddress("127.0.0.1", O("")), "127.0.0.1");
}

TEST(RequestRulesTest, SameOriginChecks) {
  using O = std::optional<std::string>;
  // Scheme, host and port must all agree with the Origin. fetchSite is consulted when there is no
  // Origin, and with neither the answer is no.
  struct Case {
    const char* scheme;
    const char* host;
    O origin;
    O fetchSite;
    bool expected;
  } cases[] = {
      {"http", "127.0.0.1:8080", "http://127.0.0.1:8080", std::nullopt, true},
      {"https", "money.example.org", "https://money.example.org", std::nullopt, true},  // TLS ends at the proxy
      {"https", "money.example.org", "http://money.example.org", std::nullopt, false},
      {"http", "money.example.org", "https://money.example.org", std::nullopt, false},
      {"http", "127.0.0.1:8080", "HTTP://127.0.0.1:8080", std::nullopt, true},
      {"http", "127.0.0.1:8080", "http://localhost:8080", std::nullopt, false},
      {"http", "127.0.0.1:8080", "http://127.0.0.1:9090", std::nullopt, false},
      {"http", "127.0.0.1:8080", "https://evil.example", "same-origin", false},  // the Origin decides
      {"http", "127.0.0.1:8080", "null", std::nullopt, false},
      {"http", "127.0.0.1:8080", std::nullopt, "same-origin", true},
      {"http", "127.0.0.1:8080", std::nullopt, "cross-site", false},
      {"http", "127.0.0.1:8080", std::nullopt, "same-site", false},
      {"http", "127.0.0.1:8080", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isSameOrigin(c.scheme, c.host, c.origin, c.fetchSite), c.expected)
        << c.scheme << " " << c.host << " " << c.origin.value_or("-");
}

TEST(RequestRulesTest, WhatAnotherSitesPageMayAskAndWhatStartsASession) {
  using O = std::optional<std::string>;
  const O none;
  // The two verdicts are not opposites. A page opened from a link on another site is neither
  // foreign nor allowed to start a session, so both columns are needed.
  struct Case {
    FetchMetadata fetch;
    bool foreign;
    bool startsSession;
  } cases[] = {
      {{"none", "navigate", "document"}, false, true},         // typed or bookmarked
      {{"same-origin", "navigate", "document"}, false, true},  // a link or reload of the app's own
      {{none, none, none}, false, true},                       // curl
      {{"same-origin", "cors", "empty"}, false, false},        // the page's own fragment or stream
      {{"cross-site", "navigate", "document"}, false, false},  // a link followed from elsewhere
      {{"cross-site", "no-cors", "image"}, true, false},
      {{"same-site", "no-cors", "image"}, true, false},  // another port of this machine
      {{"cross-site", "cors", "empty"}, true, false},
      {{"cross-site", "navigate", "iframe"}, true, false},
      {{"cross-site", none, none}, true, false},
  };
  for (const auto& c : cases) {
    const std::string what =
        c.fetch.site.value_or("-") + "/" + c.fetch.mode.value_or("-") + "/" + c.fetch.dest.value_or("-");
    EXPECT_EQ(isForeignSubresource(c.fetch), c.foreign) << what;
    EXPECT_EQ(mayStartSession(c.fetch), c.startsSession) << what;
  }
}

TEST(RequestRulesTest, FormsAreSmallAndTheUploadLarge) {
  EXPECT_EQ(bodyLimitFor("/onboarding/layout"), kFormBodyLimit);
  EXPECT_EQ(bodyLimitFor("/import"), kFormBodyLimit);
  // /import itself keeps the small form limit; the large one belongs to the path that takes the
  // file.
  EXPECT_EQ(bodyLimitFor("/import/csv"), kUploadBodyLimit);
  // 10,000,000 bytes over 100,000 rows leaves 100 bytes a row.
  EXPECT_GE(kUploadBodyLimit, 10u * 1000 * 1000);  // about 100,000 rows
}

TEST(RequestRulesTest, SecretsCompareWhole) {
  EXPECT_TRUE(secretsEqual("abc", "abc"));
  EXPECT_FALSE(secretsEqual("abc", "abd"));
  // A secret that is merely the beginning of the other must not pass.
  EXPECT_FALSE(secretsEqual("abc", "abcd"));
  EXPECT_FALSE(secretsEqual("", "a"));
}

}  // namespace
}  // namespace brellow::web
