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

// The Host header's verdict, narrowed by who is asking: a loopback name counts as local only
// when the connection comes from this machine and no proxy stands between (`forwarded`: the
// request carries Forwarded or any X-Forwarded-* header). A proxy that passes a client's own
// Host along would otherwise let anyone skip the token by sending "Host: localhost".
HostAccess judgeAccess(std::string_view hostHeader, std::string_view peer, bool forwarded, const HostPolicy& policy);

// Whether a header name is one a proxy adds to say whom it forwards for.
bool isForwardingHeader(std::string_view name);

// The address a login attempt is counted against: the peer, or, when the peer is a proxy on this
// machine, the client address the proxy put last in X-Forwarded-For.
std::string clientAddress(std::string_view peer, const std::optional<std::string>& forwardedFor);

// Whether a request that changes something comes from the app's own pages: its Origin names the
// same scheme, host and port as the request itself (`scheme` is how the browser reached the
// server: "https" behind a TLS proxy), or, without an Origin, Sec-Fetch-Site says so. Neither
// header: refused, since every browser the app supports sends one of them.
bool isSameOrigin(std::string_view scheme, std::string_view hostHeader, const std::optional<std::string>& origin,
                  const std::optional<std::string>& fetchSite);

// What a browser says of a request's source (the Sec-Fetch-Site, -Mode and -Dest headers).
struct FetchMetadata {
  std::optional<std::string> site;
  std::optional<std::string> mode;
  std::optional<std::string> dest;
};

// A request that another site's page makes without the user going to the app (an image, a
// script, a frame, a fetch): refused before anything else runs, so that no page elsewhere can
// make the server build anything. A link followed from elsewhere is a navigation and passes.
bool isForeignSubresource(const FetchMetadata& fetch);

// Whether a request may start a browser session: a page the user opened on this origin
// (typed, bookmarked, reloaded or followed from one of the app's own pages), or a client that
// sends no Sec-Fetch headers at all (curl, scripts, older browsers).
bool mayStartSession(const FetchMetadata& fetch);

// Request bodies: a form is small; the CSV upload may hold about 100,000 rows.
inline constexpr std::size_t kFormBodyLimit = 16 * 1024;
inline constexpr std::size_t kUploadBodyLimit = 16 * 1024 * 1024;
inline constexpr std::string_view kUploadPathPrefix = "/import/";
// A device's batch of change sets: a first upload of a large store goes as one.
inline constexpr std::size_t kSyncBodyLimit = 64 * 1024 * 1024;
inline constexpr std::string_view kSyncBodyPrefix = "/sync/";
std::size_t bodyLimitFor(std::string_view path);

// Compares secrets in time that does not depend on where they differ.
bool secretsEqual(std::string_view a, std::string_view b);

// The Content-Security-Policy of every answer: only the app's own scripts, styles and images.
std::string contentSecurityPolicy();

}  // namespace brellow::web
