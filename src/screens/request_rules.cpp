/*
 * Decides from plain header texts and paths whether a request may go on, how it counts and how
 * large its body may be. `hostName` parses the Host header, `judgeHost` weighs the name against
 * the policy, and `judgeAccess` then weighs the peer as well. The functions keep no state, so they
 * can be called in any order. Names, schemes and addresses are lowered before they are compared,
 * while Sec-Fetch values are compared as sent.
 */
#include "screens/request_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace brellow::web {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The character goes in as unsigned because `tolower` is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

bool allDigits(std::string_view s) {
  // Five digits hold the highest port, 65535, but the number itself is not checked against that.
  return !s.empty() && s.size() <= 5 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isHostChar(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; }

// "host[:port]" of an Origin such as "https://example.org:8443"; none for "null" or junk.
std::optional<std::string> originAuthority(std::string_view origin) {
  auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return std::nullopt;
  std::string_view rest = origin.substr(scheme + 3);
  if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  return lower(rest);
}

}  // namespace

bool isLoopbackAddress(std::string_view host) {
  std::string h = lower(host);
  if (h == "localhost" || h == "::1" || h == "[::1]") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

std::optional<std::string> hostName(std::string_view header) {
  if (header.empty()) return std::nullopt;
  std::string_view name;
  std::string_view rest;
  // An IPv6 name has colons of its own, so brackets must mark where it ends. "[::1]:8080" splits
  // into "::1" and ":8080"; a bare "::1" goes to the other branch and fails there with an empty
  // name.
  if (header.front() == '[') {
    auto close = header.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = header.substr(1, close - 1);
    rest = header.substr(close + 1);
    if (name.empty() || !std::all_of(name.begin(), name.end(),
                                     [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
      return std::nullopt;
  } else {
    auto colon = header.find(':');
    name = header.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : header.substr(colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), isHostChar)) return std::nullopt;
  }
  // What follows the name must be nothing or a colon with one to five digits, so "example.org:" is
  // malformed.
  if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) return std::nullopt;
  return lower(name);
}

HostAccess judgeHost(std::string_view hostHeader, const HostPolicy& policy) {
  auto name = hostName(hostHeader);
  if (!name) return HostAccess::refused;
  // A malformed header is refused before this, so even a server open to every name needs a
  // well-formed Host.
  if (!policy.loopbackOnly) return HostAccess::remote;
  if (isLoopbackAddress(*name)) return HostAccess::local;
  if (std::find(policy.publicHosts.begin(), policy.publicHosts.end(), *name) != policy.publicHosts.end())
    return HostAccess::remote;
  return HostAccess::refused;
}

HostAccess judgeAccess(std::string_view hostHeader, std::string_view peer, bool forwarded, const HostPolicy& policy) {
  const HostAccess byHost = judgeHost(hostHeader, policy);
  // The peer can only turn local into remote; it never lifts a refusal or makes a remote name
  // local.
  if (byHost != HostAccess::local) return byHost;
  return !forwarded && isLoopbackAddress(peer) ? HostAccess::local : HostAccess::remote;
}

bool isForwardingHeader(std::string_view name) {
  const std::string n = lower(name);
  return n == "forwarded" || n.starts_with("x-forwarded-");
}

std::string clientAddress(std::string_view peer, const std::optional<std::string>& forwardedFor) {
  // The header is believed only from a peer on this machine, since any other client could write
  // whatever it likes there.
  if (!forwardedFor || !isLoopbackAddress(peer)) return std::string(peer);
  std::string_view list = *forwardedFor;
  auto comma = list.rfind(',');
  // Earlier entries may come from the client itself; the last is the one the nearest proxy added.
  // "a, b" gives "b", and an empty last entry falls back to the peer.
  std::string_view last = comma == std::string_view::npos ? list : list.substr(comma + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  return last.empty() ? std::string(peer) : lower(last);
}

bool isSameOrigin(std::string_view scheme, std::string_view hostHeader, const std::optional<std::string>& origin,
                  const std::optional<std::string>& fetchSite) {
  // An Origin that is present settles the matter, even when Sec-Fetch-Site says otherwise. Host
  // and port are compared as one text, so a port written on one side only makes them differ.
  if (origin) {
    auto at = origin->find("://");
    auto authority = originAuthority(*origin);
    return authority && at != std::string::npos && lower(origin->substr(0, at)) == lower(scheme) &&
           !hostHeader.empty() && *authority == lower(hostHeader);
  }
  return fetchSite && *fetchSite == "same-origin";
}

bool isForeignSubresource(const FetchMetadata& fetch) {
  if (!fetch.site || (*fetch.site != "cross-site" && *fetch.site != "same-site")) return false;
  // Both values are needed: a frame also navigates, but its destination is not "document".
  return !(fetch.mode == "navigate" && fetch.dest == "document");
}

bool mayStartSession(const FetchMetadata& fetch) {
  // Once any of the three headers is there, the request must prove itself by destination and site,
  // so a link followed from another site gets false.
  if (!fetch.site && !fetch.mode && !fetch.dest) return true;
  return fetch.dest == "document" && (fetch.site == "none" || fetch.site == "same-origin");
}

std::size_t bodyLimitFor(std::string_view path) {
  if (path.starts_with(kSyncBodyPrefix)) return kSyncBodyLimit;
  return path.substr(0, kUploadPathPrefix.size()) == kUploadPathPrefix ? kUploadBodyLimit : kFormBodyLimit;
}

bool secretsEqual(std::string_view a, std::string_view b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  // The loop runs over the longer text without stopping early and gathers differences in `diff`. A
  // missing byte counts as 0, so the length check above is what tells "a" from "a" followed by a
  // zero byte.
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? a[i] : 0;
    unsigned char y = i < b.size() ? b[i] : 0;
    diff |= x ^ y;
  }
  return diff == 0;
}

std::string contentSecurityPolicy() {
  // `default-src 'none'` blocks each kind of load not listed. `base-uri`, `form-action` and
  // `frame-ancestors` do not fall back to it and must be named.
  return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; manifest-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

}  // namespace brellow::web
