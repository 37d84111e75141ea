/*
 * Checks the rules applied to a web request before it is served: whether the host is local, remote
 * or refused, whether a request comes from the same origin, how large its body may be and whether
 * a secret matches. They are plain functions of their arguments, so the tests need no server.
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
  HostPolicy policy{.loopbackOnly = true, .publicHosts = {"money.example.org"}};
  // Case and a numeric port do not matter, but the name must match whole: 127.0.0.1.evil.example
  // only begins like a loopback address. Malformed headers are refused.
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
  HostPolicy policy{.loopbackOnly = false};
  // The client chooses this header, so on a server open to the network even localhost is treated
  // as remote.
  EXPECT_EQ(judgeHost("localhost:8080", policy), HostAccess::remote);
  EXPECT_EQ(judgeHost("192.168.1.5:8080", policy), HostAccess::remote);
  EXPECT_EQ(judgeHost("bad host", policy), HostAccess::refused);
}

TEST(RequestRulesTest, SameOriginChecks) {
  using O = std::optional<std::string>;
  // An Origin must match the host including its port. Only when it is absent does fetchSite count,
  // and then it must be same-origin; with neither, the answer is no.
  struct Case {
    const char* host;
    O origin;
    O fetchSite;
    bool expected;
  } cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080", std::nullopt, true},
      {"money.example.org", "https://money.example.org", std::nullopt, true},  // TLS ends at the proxy
      {"127.0.0.1:8080", "http://localhost:8080", std::nullopt, false},
      {"127.0.0.1:8080", "http://127.0.0.1:9090", std::nullopt, false},
      {"127.0.0.1:8080", "https://evil.example", "same-origin", false},  // the Origin decides
      {"127.0.0.1:8080", "null", std::nullopt, false},
      {"127.0.0.1:8080", std::nullopt, "same-origin", true},
      {"127.0.0.1:8080", std::nullopt, "cross-site", false},
      {"127.0.0.1:8080", std::nullopt, "same-site", false},
      {"127.0.0.1:8080", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isSameOrigin(c.host, c.origin, c.fetchSite), c.expected) << c.host << " " << c.origin.value_or("-");
}

TEST(RequestRulesTest, FormsAreSmallAndTheUploadLarge) {
  EXPECT_EQ(bodyLimitFor("/onboarding/layout"), kFormBodyLimit);
  EXPECT_EQ(bodyLimitFor("/import"), kFormBodyLimit);
  // The large limit belongs to this path alone; its parent /import keeps the small one.
  EXPECT_EQ(bodyLimitFor("/import/csv"), kUploadBodyLimit);
  EXPECT_GE(kUploadBodyLimit, 10u * 1000 * 1000);  // about 100,000 rows
}

TEST(RequestRulesTest, SecretsCompareWhole) {
  EXPECT_TRUE(secretsEqual("abc", "abc"));
  EXPECT_FALSE(secretsEqual("abc", "abd"));
  EXPECT_FALSE(secretsEqual("abc", "abcd"));
  EXPECT_FALSE(secretsEqual("", "a"));
}

}  // namespace
}  // namespace brellow::web
