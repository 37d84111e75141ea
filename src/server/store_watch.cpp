/*
 * Polls SQLite's data_version on a connection that only reads, and triggers the debouncer when the
 * number has moved; each timer run polls, then sets the next timer.
 */
#include "server/store_watch.h"

#include "platform/log.h"

namespace brellow::web {

StoreWatch::StoreWatch(MainQueue& queue, const std::filesystem::path& storeFile, Closure changed)
    : queue_(queue), connection_(storeFile.string(), false), debouncer_(queue, kSettle, std::move(changed)) {
  // data_version moves when another connection commits; a plain read keeps no lock.
  version_ = connection_.scalarInt("PRAGMA data_version");
}

StoreWatch::~StoreWatch() { timer_.cancel(); }

void StoreWatch::start() { schedule(); }

bool StoreWatch::poll() {
  std::int64_t v = 0;
  try {
    v = connection_.scalarInt("PRAGMA data_version");
  } catch (const StoreError& e) {
    logLine(std::string("Failed watching the store: ") + e.what());
    // version_ keeps its old value, so a commit during failed polls is noticed by the next one
    // that succeeds.
    return false;
  }
  if (v == version_) return false;
  version_ = v;
  debouncer_.trigger();
  return true;
}

void StoreWatch::schedule() {
  timer_ = queue_.postAfter(kPollInterval, [this] {
    poll();
    schedule();
  });
}

}  // namespace brellow::web
