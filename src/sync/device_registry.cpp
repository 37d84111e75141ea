/*
 * Keeps the devices of a hub in one SQLite table and decides whether a device id may sync with the
 * key it presents. enroll adds an id or confirms it, check answers for later syncs, and forget
 * only sets a flag, so the row goes on blocking its id. Keys are stored and compared as digests.
 * The methods hold the mutex throughout, because they share one connection.
 */
#include "sync/device_registry.h"

#include "platform/date_text.h"
#include "platform/sha1.h"

namespace brellow {
namespace {

std::string digest(const std::string& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The fixed prefix is part of what is hashed, so changing it would make the stored digests
  // mismatch and refuse devices already registered. A byte 0x3f becomes the characters 3 and f.
  for (std::uint8_t b : sha1("brellow-device-key:" + key)) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Seen-times are kept to the minute.
constexpr std::int64_t kSeenEveryMicros = 60'000'000;

}  // namespace

DeviceRegistry::DeviceRegistry(const std::filesystem::path& file)
    : db_(std::make_unique<SqlConnection>(file.string(), SqlOpen::create)) {
  db_->exec("PRAGMA journal_mode = WAL");
  db_->exec(
      "CREATE TABLE IF NOT EXISTS devices (id TEXT PRIMARY KEY, name TEXT NOT NULL, keyDigest TEXT NOT NULL, "
      "registered TEXT NOT NULL, lastSeen TEXT NOT NULL, seenAt INTEGER NOT NULL, forgotten INTEGER NOT NULL DEFAULT "
      "0)");
}

DeviceVerdict DeviceRegistry::enroll(const std::string& id, const std::string& name, const std::string& key, Date now) {
  std::lock_guard lock(mutex_);
  SqlStatement known(*db_, "SELECT keyDigest, forgotten FROM devices WHERE id = ?");
  known.bind(1, std::string_view(id));
  if (known.step()) {
    // The flag is tested before the key, so a forgotten device hears that reason even with a wrong
    // key and cannot register its id again.
    if (known.getInt(1) != 0) return DeviceVerdict::forgotten;
    if (known.getText(0) != digest(key)) return DeviceVerdict::wrongKey;
    SqlStatement rename(*db_, "UPDATE devices SET name = ? WHERE id = ?");
    rename.bind(1, std::string_view(name));
    rename.bind(2, std::string_view(id));
    rename.run();
    return DeviceVerdict::ok;
  }
  SqlStatement add(*db_,
                   "INSERT INTO devices (id, name, keyDigest, registered, lastSeen, seenAt) VALUES (?, ?, ?, ?, ?, ?)");
  const std::string when = isoDateText(now);
  add.bind(1, std::string_view(id));
  add.bind(2, std::string_view(name));
  add.bind(3, std::string_view(digest(key)));
  add.bind(4, std::string_view(when));
  add.bind(5, std::string_view(when));
  add.bind(6, now.time_since_epoch().count());
  add.run();
  return DeviceVerdict::ok;
}

DeviceVerdict DeviceRegistry::check(const std::string& id, const std::string& key, Date now) {
  std::lock_guard lock(mutex_);
  SqlStatement known(*db_, "SELECT keyDigest, forgotten, seenAt FROM devices WHERE id = ?");
  known.bind(1, std::string_view(id));
  if (!known.step()) return DeviceVerdict::unknown;
  if (known.getInt(1) != 0) return DeviceVerdict::forgotten;
  if (known.getText(0) != digest(key)) return DeviceVerdict::wrongKey;
  // A row last written at second 0 is left alone at second 59 and written again at second 60,
  // which spares a write on each request.
  if (now.time_since_epoch().count() - known.getInt(2) >= kSeenEveryMicros) {
    SqlStatement seen(*db_, "UPDATE devices SET lastSeen = ?, seenAt = ? WHERE id = ?");
    seen.bind(1, std::string_view(isoDateText(now)));
    seen.bind(2, now.time_since_epoch().count());
    seen.bind(3, std::string_view(id));
    seen.run();
  }
  return DeviceVerdict::ok;
}

std::vector<HubDevice> DeviceRegistry::list() {
  std::lock_guard lock(mutex_);
  std::vector<HubDevice> out;
  SqlStatement st(*db_, "SELECT id, name, registered, lastSeen, forgotten FROM devices ORDER BY registered, id");
  while (st.step()) out.push_back({st.getText(0), st.getText(1), st.getText(2), st.getText(3), st.getInt(4) != 0});
  return out;
}

bool DeviceRegistry::forget(const std::string& id) {
  std::lock_guard lock(mutex_);
  SqlStatement st(*db_, "UPDATE devices SET forgotten = 1 WHERE id = ?");
  st.bind(1, std::string_view(id));
  st.run();
  // The update matches a row that is already forgotten too, so forgetting twice still returns
  // true.
  return db_->changes() > 0;
}

}  // namespace brellow
