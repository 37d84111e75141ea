/*
 * Decides what a new store starts with by asking the cloud first, and turns the wait for an answer
 * into an event that subscribers see like an import. Seeding happens only on a clear "empty"; a
 * failed question leaves the store as it is. Handlers and the waiting flag sit behind one mutex in
 * a shared block that subscriptions refer to weakly.
 */
#include "assembly/first_start.h"

#include "platform/clock.h"
#include "platform/log.h"
#include "records/migration_manager.h"
#include "records/sample_data.h"

namespace brellow {

CloudAnswer askCloudForData(CloudDatabase& cloud) {
  try {
    return hasCloudData(cloud) ? CloudAnswer::holdsData : CloudAnswer::empty;
  } catch (const CloudError& e) {
    logLine(std::string("Error fetching Cloud records: ") + e.what());
  }
  // Reached only after a CloudError; other exceptions pass to the caller.
  return CloudAnswer::unreachable;
}

FirstStart seedUnlessInCloud(Container& container, CloudDatabase& cloud,
                             const std::optional<std::string>& localCurrencyCode) {
  switch (askCloudForData(cloud)) {
    case CloudAnswer::holdsData:
      return FirstStart::fromCloud;
    case CloudAnswer::unreachable:
      return FirstStart::waiting;
    case CloudAnswer::empty:
      break;
  }
  SampleData::seed(container, localCurrencyCode);
  return FirstStart::seeded;
}

bool firstStartWaiting(Container& container) {
  try {
    return container.metadata(kFirstStartWaitingKey).value_or("") == "1";
  } catch (const StoreError&) {
    return false;
  }
}

void finishFirstStart(Container& container, AppPreferences& prefs, FirstStart start, bool useAccounts) {
  // Has to precede runAll, which would otherwise run the id step on records that come from the
  // cloud.
  if (start != FirstStart::seeded) MigrationManager::skipAssignIDs(container.mainContext(), prefs);
  prefs.setOnboarded(true);
  prefs.setUseAccounts(useAccounts);
  MigrationManager::runAll(container.mainContext(), prefs);
}

FirstStartEvents::FirstStartEvents(std::shared_ptr<CloudEventSource> mirror) : mirror_(std::move(mirror)) {}

CloudSubscription FirstStartEvents::subscribeEvents(std::function<void(const CloudEvent&)> handler) {
  auto fromMirror = std::make_shared<CloudSubscription>(mirror_->subscribeEvents(handler));
  std::lock_guard lock(shared_->mutex);
  const int id = ++shared_->next;
  shared_->handlers.emplace_back(id, handler);
  // Runs under the same lock as the registration, so no setWaiting can slip between and the start
  // is heard once. The mutex is not recursive: a handler must not subscribe, unsubscribe or call
  // setWaiting from here.
  if (shared_->waiting) handler({CloudEventType::importData, wait_, std::nullopt, false, std::nullopt});
  // Weak, so a subscription may be ended after this object is gone.
  std::weak_ptr<Shared> weak = shared_;
  return CloudSubscription([weak, id, fromMirror] {
    fromMirror->reset();
    if (auto shared = weak.lock()) {
      std::lock_guard lock(shared->mutex);
      std::erase_if(shared->handlers, [id](const auto& h) { return h.first == id; });
    }
  });
}

CloudSubscription FirstStartEvents::subscribeRemoteChanges(std::function<void()> handler) {
  return mirror_->subscribeRemoteChanges(std::move(handler));
}

void FirstStartEvents::setWaiting(bool waiting) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->waiting == waiting) return;
  shared_->waiting = waiting;
  // Start and end carry the same id, so a listener can pair them.
  CloudEvent event{CloudEventType::importData, wait_, std::nullopt, false, std::nullopt};
  if (!waiting) {
    event.endDate = now();
    event.succeeded = true;
  }
  for (const auto& [id, handler] : shared_->handlers) handler(event);
}

}  // namespace brellow
