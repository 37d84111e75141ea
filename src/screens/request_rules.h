#pragma once

// The pure rules every request passes before it reaches a page: which Host names may be used,
// what counts as a same-origin request, how large a body may be. No HTTP library here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellow::web {

// A listening address on this machine only (127.0.0.0/8, ::1, localhost).
bool isLoopbackAddress(std::string_view host);

// The name part of a Host header ("[::1]:8080" → "::1", "Example.org:80" → "example.org"), or
// none when the header is malformed.
std::optional<std::string> hostName(std::string_view hostHeader);

// How a request may reach the app, judged by its Host header.
enum class HostAccess {
  local,    // a loopback name: the browser runs on this machine
  remote,   // another name the server accepts; the access token is needed
  refused,  // an unknown name (DNS rebinding) or a malformed header
};

struct HostPolicy {
  bool loopbackOnly = true;              // bound to a loopback address
  std::vector<std::string> publicHosts;  // names a reverse proxy forwards for, in lower case
};

// Bound beyond loopback every name is remote. On loopback, loopback names are local,
// the configured public names are remote, and everything else is refused.
HostAccess judgeHost(std::string_view hostHeader, const HostPolicy& policy);

// Whether a request that changes something comes from the app's own pages: its Origin names the
// same host (and port) as its Host header, or, without an Origin, Sec-Fetch-Site says so.
// Neither header: refused, since every browser the app supports sends one of them.
bool isSameOrigin(std::string_view hostHeader, const std::optional<std::string>& origin,
                  const std::optional<std::string>& fetchSite);

// Request bodies: a form is small; the CSV upload may hold about 100,000 rows.
inline constexpr std::size_t kFormBodyLimit = 16 * 1024;
inline constexpr std::size_t kUploadBodyLimit = 16 * 1024 * 1024;
inline constexpr std::string_view kUploadPathPrefix = "/import/";
std::size_t bodyLimitFor(std::string_view path);

// Compares secrets in time that does not depend on where they differ.
bool secretsEqual(std::string_view a, std::string_view b);

// The Content-Security-Policy of every answer: only the app's own scripts, styles and images.
std::string contentSecurityPolicy();

}  // namespace brellow::web
