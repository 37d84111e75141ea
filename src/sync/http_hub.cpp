/*
 * Turns hub operations into JSON requests to the server's sync endpoint and checks the answers
 * before handing them on. Operations that reach the server take the mutex and go through call,
 * which registers the device first if that has not been done; call, ensureRegistered and onePage
 * take no lock themselves and count on the caller holding it. The device key and the registration
 * flag live in the container's metadata under the device id. A whole feed read records its fence
 * in heard_, which waitForChange later compares with the server's last commit.
 */
#include "sync/http_hub.h"

#include <map>
#include <thread>

#include "platform/uuid.h"
#include "sync/cloud_events.h"
#include "sync/cloud_mirror.h"
#include "sync/hub_protocol.h"

namespace brellow {
namespace {

using nlohmann::json;

// The device's key for the hub, by device id: a store that takes a new id registers it anew.
std::string keyMetaFor(const std::string& device) { return "sync:hubKey:" + device; }
std::string registeredMetaFor(const std::string& device) { return "sync:hubRegistered:" + device; }

// Anything but a text means there is no further page. A text that does not parse throws instead of
// giving nullopt, which feed would take for the end and so miss the remaining pages.
std::optional<FeedPosition> positionFrom(const json& value) {
  if (!value.is_string()) return std::nullopt;
  if (auto p = parseFeedPosition(value.get<std::string>())) return p;
  throw CloudError("the hub answered with a feed position that is not one");
}

}  // namespace

HttpHub::HttpHub(CloudSettings settings, Container& container, std::string name)
    : settings_(std::move(settings)),
      container_(container),
      name_(std::move(name)),
      schemas_(CloudMirror::schemasOf(container)) {}

json HttpHub::call(const std::string& method, const std::string& path, const json& body, bool registering) {
  // The registration request itself comes with registering set; without that, call and
  // ensureRegistered would call each other without end.
  if (!registering) ensureRegistered();
  const std::string device = mirrorDevice(container_);
  HttpCall request{method, settings_.connection.reveal() + path, {"Content-Type: application/json"}, {}};
  if (!settings_.token.empty()) request.headers.push_back("Authorization: Bearer " + settings_.token.reveal());
  request.headers.push_back("X-Brellow-Device: " + device);
  if (auto key = container_.metadata(keyMetaFor(device))) request.headers.push_back("X-Brellow-Device-Key: " + *key);
  // Bytes that are not valid UTF-8 are replaced in the dump, which would otherwise throw.
  if (method == "POST") request.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  HttpOptions options;
  options.totalTimeout = std::chrono::seconds(4 * settings_.timeoutSeconds);
  options.maxBodyBytes = 256 * 1024 * 1024;
  const HttpResult result = httpSend(request, options);
  if (!result.response) throw CloudError(result.error);
  // With exceptions off, unreadable text gives a discarded value that is no object. The status is
  // looked at first, so an error page in plain text is still reported by its number.
  const json answer = json::parse(result.response->body, nullptr, false);
  if (result.response->status / 100 != 2) {
    std::string why = answer.is_object() && answer.contains("error") && answer["error"].is_string()
                          ? answer["error"].get<std::string>()
                          : "answered " + std::to_string(result.response->status);
    throw CloudError("the hub at " + settings_.host + " refused the request: " + why);
  }
  if (!answer.is_object())
    throw CloudError("the hub at " + settings_.host + " answered with something that is not JSON");
  return answer;
}

void HttpHub::ensureRegistered() {
  const std::string device = mirrorDevice(container_);
  if (container_.metadata(registeredMetaFor(device)).value_or("") == "1") return;
  // The key is kept before it is sent: a registration whose answer was lost is made again with it.
  auto key = container_.metadata(keyMetaFor(device));
  if (!key) {
    key = Uuid::random().toString() + Uuid::random().toString();
    container_.setMetadata(keyMetaFor(device), *key);
  }
  call("POST", "/sync/register", {{"device", device}, {"name", name_}}, true);
  // Set only after the call returned: if it throws, the next request registers again with the
  // stored key.
  container_.setMetadata(registeredMetaFor(device), "1");
}

std::int64_t HttpHub::lastChangeSetSent(const std::string&) {
  std::lock_guard lock(mutex_);
  const json state = call("GET", "/sync/state", {});
  return state.value("lastChangeSet", std::int64_t{0});
}

PushResult HttpHub::push(const std::string&, const std::vector<OutboxRow>& rows) {
  std::lock_guard lock(mutex_);
  // Whole change sets, in requests of about kPushBytes; a larger set goes alone.
  PushResult all;
  std::size_t from = 0;
  while (from < rows.size()) {
    // The range from..to grows by one change set at a time. With sets of 5, 2 and 4 MiB, the first
    // request takes 7 MiB and the third set, which would make 11, starts the next one. The test
    // for to > from lets even a 20 MiB set in as the first of its request, so each round moves
    // forward.
    std::size_t to = from, bytes = 0;
    while (to < rows.size()) {
      std::size_t end = to;
      std::size_t setBytes = 0;
      while (end < rows.size() && rows[end].changeSet == rows[to].changeSet)
        setBytes += rows[end++].change.toText().size() + 100;
      if (to > from && bytes + setBytes > kPushBytes) break;
      bytes += setBytes;
      to = end;
    }
    const std::vector<OutboxRow> part(rows.begin() + from, rows.begin() + to);
    const json answer = call("POST", "/sync/push", {{"rows", outboxRowsJson(schemas_, part)}});
    PushResult result;
    try {
      result = pushResultFrom(schemas_, answer);
    } catch (const HubMessageError& e) {
      throw CloudError(std::string("the hub's answer is not readable: ") + e.what());
    }
    all.pushed += result.pushed;
    for (auto& o : result.sets) all.sets.push_back(std::move(o));
    from = to;
  }
  return all;
}

CloudFeedPage HttpHub::onePage(const std::string& cursor, const std::optional<FeedPosition>& after) {
  std::string path = "/sync/feed?cursor=" + cursor;
  if (after) path += "&after=" + positionText(*after);
  const json answer = call("GET", path, {});
  CloudFeedPage page;
  try {
    page.rows = cloudRowsFrom(schemas_, answer.value("rows", json::array()));
  } catch (const HubMessageError& e) {
    throw CloudError(std::string("the hub's feed is not readable: ") + e.what());
  }
  if (!answer.contains("fence") || !answer["fence"].is_string()) throw CloudError("the hub's feed has no fence");
  page.fence = answer["fence"].get<std::string>();
  page.next = positionFrom(answer.value("next", json()));
  return page;
}

CloudFeedPage HttpHub::feed(const std::string& cursor, const std::optional<FeedPosition>& after, std::size_t limit) {
  std::lock_guard lock(mutex_);
  if (limit != kWholeFeed) return onePage(cursor, after);
  // Every page, then each record's last version: a row written again between two pages moved
  // on in the feed and comes again later.
  CloudFeedPage all;
  // The index of each record's last row in all.rows. Rows A, B, A give A 2 and B 1, so the filter
  // below keeps B and the second A, in feed order.
  std::map<RecordRef, std::size_t> latest;
  std::optional<FeedPosition> next = after;
  do {
    CloudFeedPage page = onePage(cursor, next);
    for (auto& row : page.rows) {
      latest[{row.type, row.key}] = all.rows.size();
      all.rows.push_back(std::move(row));
    }
    all.fence = page.fence;
    next = page.next;
  } while (next);
  std::vector<CloudRow> kept;
  kept.reserve(latest.size());
  for (std::size_t i = 0; i < all.rows.size(); ++i)
    if (latest.at({all.rows[i].type, all.rows[i].key}) == i) kept.push_back(std::move(all.rows[i]));
  all.rows = std::move(kept);
  heard_ = std::max<std::int64_t>(heard_, std::stoll(all.fence));
  return all;
}

std::vector<CloudRow> HttpHub::records(const std::vector<RecordRef>& keys) {
  std::lock_guard lock(mutex_);
  std::vector<CloudRow> out;
  // 12000 keys go out as 5000, 5000 and 2000; an empty list sends nothing.
  for (std::size_t from = 0; from < keys.size(); from += kPageRows) {
    const std::vector<RecordRef> part(keys.begin() + from, keys.begin() + std::min(keys.size(), from + kPageRows));
    const json answer = call("POST", "/sync/records", {{"records", recordRefsJson(schemas_, part)}});
    try {
      auto rows = cloudRowsFrom(schemas_, answer.value("rows", json::array()));
      out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    } catch (const HubMessageError& e) {
      throw CloudError(std::string("the hub's rows are not readable: ") + e.what());
    }
  }
  return out;
}

std::size_t HttpHub::liveRecords(RecordType type, std::size_t limit) {
  std::lock_guard lock(mutex_);
  // schemas_ is indexed by the number of the record type, so its order must match the enum.
  const json answer = call(
      "GET",
      "/sync/count?type=" + recordTypeName(*schemas_[static_cast<int>(type)]) + "&limit=" + std::to_string(limit), {});
  return answer.value("count", std::size_t{0});
}

std::int64_t HttpHub::headCommit() {
  std::lock_guard lock(mutex_);
  return call("GET", "/sync/state", {}).value("commit", std::int64_t{0});
}

bool HttpHub::waitForChange(int timeoutMs, const std::string&) {
  // The server is asked for its last commit every two seconds at most.
  constexpr auto kEvery = std::chrono::seconds(2);
  const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(mutex_);
  if (std::chrono::steady_clock::now() - lastAsked_ < kEvery) {
    // The lock is given up before sleeping so that a push or feed can run meanwhile. wake was
    // fixed before the lock was taken, so time spent waiting for it counts toward the timeout.
    lock.unlock();
    std::this_thread::sleep_until(wake);
    return false;
  }
  // Noted before the request, so a failed one also counts toward the two seconds.
  lastAsked_ = std::chrono::steady_clock::now();
  const json state = call("GET", "/sync/state", {});
  const std::int64_t commit = state.value("commit", std::int64_t{0});
  // heard_ is -1 until a whole feed has been read, and until then no change is reported. After a
  // fence of 40, commit 41 is a change and 40 is not.
  return heard_ >= 0 && commit > heard_;
}

}  // namespace brellow
