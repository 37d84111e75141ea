/*
 * Answers the sync requests of devices in JSON. answer() is the gate: it checks the host and
 * sign-in, then the form of the device headers, then either enrols the device or checks its key
 * and request budget, and hands what passes to route(), which reads the message and calls the hub.
 * A malformed message is thrown as HubMessageError and a hub failure as CloudError; answer() turns
 * them into 400 and 503, so route() relies on being called from there. One mutex guards the hub
 * pointer and the budget maps, and is released before the hub is asked anything.
 */
#include "server/sync_endpoint.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/utf8.h"
#include "sync/cloud_events.h"
#include "sync/hub_protocol.h"

namespace brellow::web {
namespace {

using nlohmann::json;

HttpAnswer jsonAnswer(int status, const json& body) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "application/json";
  a.headers = {{"Cache-Control", "no-store"}};
  // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
  // character; the default handler would throw.
  a.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return a;
}

HttpAnswer refusal(int status, const std::string& why) { return jsonAnswer(status, {{"error", why}}); }

// A device id as devices draw them: letters, digits and hyphens, at most 64.
bool isDeviceId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  // The cast is needed because isalnum is undefined for negative values, which a plain char may
  // hold.
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

std::optional<std::string> param(const HttpRequest& request, std::string_view name) {
  // The first match wins when a name is repeated.
  for (const auto& [k, v] : request.params)
    if (k == name) return v;
  return std::nullopt;
}

std::optional<std::int64_t> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t v = 0;
  // The whole text must be the number: "12x" stops early, "+5" does not parse, "-1" is negative
  // and too many digits overflow, and all of them give none.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size() || v < 0) return std::nullopt;
  return v;
}

json bodyOf(const HttpRequest& request) {
  if (request.json.empty())
    throw HubMessageError("the request must carry a JSON object (Content-Type: application/json)");
  // With false as the third argument, bad JSON gives a discarded value instead of nlohmann's own
  // exception, so the caller sees only HubMessageError.
  json body = json::parse(request.json, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw HubMessageError("the request's body is not a JSON object");
  return body;
}

}  // namespace

SyncEndpoint::SyncEndpoint(Setup setup) : setup_(std::move(setup)) {}

CloudHubPtr SyncEndpoint::hub() {
  std::lock_guard lock(mutex_);
  // Made on first use, under the lock so that two early requests cannot make two hubs. If the
  // making throws, hub_ stays empty and the next request tries again.
  if (!hub_) hub_ = setup_.hub();
  return hub_;
}

// A token bucket for each `who`: it starts full, refills with time up to `burst`, and a granted
// call takes one token. With burst 6 and 0.1 a second, six calls pass at once and the next about
// ten seconds later.
bool SyncEndpoint::spend(std::map<std::string, Bucket>& buckets, const std::string& who, double burst,
                         double perSecond) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  auto [it, fresh] = buckets.try_emplace(who, Bucket{burst, now});
  Bucket& b = it->second;
  b.tokens = std::min(burst, b.tokens + std::chrono::duration<double>(now - b.at).count() * perSecond);
  // Moved on a refusal too; the part of a token earned so far is already in b.tokens, so nothing
  // is lost.
  b.at = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  // Buckets that are full again tell nothing: dropped, so that the map stays small.
  if (buckets.size() > 10000) std::erase_if(buckets, [&](const auto& e) { return e.second.tokens >= burst - 1; });
  return true;
}

HttpAnswer SyncEndpoint::answer(const HttpRequest& request, HostAccess access, bool signedIn) {
  if (access == HostAccess::refused) return refusal(421, "This server does not answer for that host name.");
  if (access == HostAccess::remote) {
    const std::string authorization = request.headerOr("Authorization");
    // The prefix is tested first, so substr(7), which skips the seven characters of "Bearer ",
    // stays within the text. Without a configured token only a sign-in counts.
    const bool token = setup_.accessToken && authorization.starts_with("Bearer ") &&
                       secretsEqual(std::string_view(authorization).substr(7), *setup_.accessToken);
    if (!token && !signedIn) return refusal(401, "Sign in with the access token first.");
  }
  const std::string device = request.headerOr("X-Brellow-Device");
  const std::string key = request.headerOr("X-Brellow-Device-Key");
  if (!isDeviceId(device)) return refusal(400, "the request must name its device (X-Brellow-Device)");
  if (key.size() < 32 || key.size() > 200)
    return refusal(400, "the request must carry its device key (X-Brellow-Device-Key)");

  try {
    const Date at = now();
    // Handled before check(), which a device not yet enrolled would fail.
    if (request.path == "/sync/register") {
      if (request.method != "POST") return refusal(405, "this address takes POST");
      // Counted by peer, since the caller chooses the device id, and before the body is read, so
      // malformed registrations use up the budget as well.
      if (!spend(registrations_, request.peer, setup_.budget.registrationsPerMinute,
                 setup_.budget.registrationsPerMinute / 60))
        return refusal(429, "Too many devices registered from here; try again in a minute.");
      const json body = bodyOf(request);
      // The type is tested first because value("name", "") throws nlohmann's type_error for a
      // number or an object, which the catches below do not take. Such a name becomes empty and
      // gets the 400.
      const std::string name = body.value("name", json("")).is_string() ? body.value("name", "") : "";
      if (name.empty() || name.size() > 100 || !isValidUtf8(name))
        throw HubMessageError("\"name\" must be a text of 1 to 100 bytes");
      // A missing "device" compares as null and so fails here too.
      if (body.value("device", json()) != json(device))
        throw HubMessageError("\"device\" must be the device the request names");
      switch (setup_.devices->enroll(device, name, key, at)) {
        case DeviceVerdict::ok:
          return jsonAnswer(200, {{"device", device}});
        case DeviceVerdict::forgotten:
          return refusal(403, "This device was removed from this server (brellow devices forget); it syncs no more.");
        default:
          return refusal(403, "This device id is registered with another key.");
      }
    }
    switch (setup_.devices->check(device, key, at)) {
      case DeviceVerdict::ok:
        break;
      case DeviceVerdict::unknown:
        return refusal(403, "This device is not registered here: register it first (POST /sync/register).");
      case DeviceVerdict::wrongKey:
        return refusal(403, "This device id is registered with another key.");
      case DeviceVerdict::forgotten:
        return refusal(403, "This device was removed from this server (brellow devices forget); it syncs no more.");
    }
    // Spent only after the key has matched, so a request with a wrong key cannot use up the budget
    // of the device it names.
    if (!spend(requests_, device, setup_.budget.burst, setup_.budget.perSecond)) {
      HttpAnswer busy = refusal(429, "Too many requests from this device; try again shortly.");
      busy.headers.emplace_back("Retry-After", "1");
      return busy;
    }
    return route(request, device);
  } catch (const HubMessageError& e) {
    return refusal(400, std::string("The request is not a sync message: ") + e.what());
  } catch (const CloudError& e) {
    logLine(std::string("Sync endpoint: ") + e.what());
    HttpAnswer busy = refusal(503, std::string("The hub cannot answer now: ") + e.what());
    busy.headers.emplace_back("Retry-After", "5");
    return busy;
  }
}

HttpAnswer SyncEndpoint::route(const HttpRequest& request, const std::string& device) {
  const std::string& path = request.path;
  // Every method but POST counts as a read here; a known path asked for in the wrong way falls
  // through to the 404 at the end.
  const bool post = request.method == "POST";
  const auto& schemas = setup_.schemas;
  if (path == "/sync/state" && !post) {
    CloudHubPtr h = hub();
    return jsonAnswer(
        200, {{"device", device}, {"lastChangeSet", h->lastChangeSetSent(device)}, {"commit", h->headCommit()}});
  }
  if (path == "/sync/push" && post) {
    // Read whole before the hub sees any of it: a bad message changes nothing.
    const std::vector<OutboxRow> rows = outboxRowsFrom(schemas, bodyOf(request).value("rows", json()));
    return jsonAnswer(200, pushResultJson(schemas, hub()->push(device, rows)));
  }
  if (path == "/sync/feed" && !post) {
    const auto cursor = number(param(request, "cursor"));
    if (!cursor) throw HubMessageError("\"cursor\" must be a commit number");
    std::optional<FeedPosition> after;
    // Optional, but a position that cannot be read is an error: ignoring it would start the page
    // without one.
    if (auto text = param(request, "after")) {
      after = parseFeedPosition(*text);
      if (!after) throw HubMessageError("\"after\" must be a feed position");
    }
    // The number is written out afresh, so "007" reaches the hub as "7".
    const CloudFeedPage page = hub()->feed(std::to_string(*cursor), after, kFeedPageRows);
    return jsonAnswer(200, {{"rows", cloudRowsJson(schemas, page.rows)},
                            {"fence", page.fence},
                            {"next", page.next ? json(positionText(*page.next)) : json(nullptr)}});
  }
  if (path == "/sync/records" && post) {
    const std::vector<RecordRef> refs = recordRefsFrom(schemas, bodyOf(request).value("records", json()));
    // Checked before the hub is asked, with the same limit as a page of the feed.
    if (refs.size() > kFeedPageRows) throw HubMessageError("at most 5000 records at a time");
    return jsonAnswer(200, {{"rows", cloudRowsJson(schemas, hub()->records(refs))}});
  }
  if (path == "/sync/count" && !post) {
    const RecordSchema& schema = schemaNamed(schemas, param(request, "type").value_or(""));
    const auto limit = number(param(request, "limit"));
    // number() has already refused negative values, so only the upper end is left to check, and
    // the cast to size_t below loses nothing.
    if (!limit || *limit > 1000) throw HubMessageError("\"limit\" must be a number from 0 to 1000");
    return jsonAnswer(200, {{"count", hub()->liveRecords(schema.type, static_cast<std::size_t>(*limit))}});
  }
  return refusal(404, "There is no such sync address.");
}

}  // namespace brellow::web
