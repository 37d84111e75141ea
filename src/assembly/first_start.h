#pragma once

// The first start, while the onboarding shows: the default data, unless the user's cloud
// already holds data that the mirror will bring.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/object_store.h"
#include "records/preference_keys.h"
#include "sync/cloud_events.h"

namespace brellow {

enum class CloudAnswer { empty, holdsData, unreachable };

// Whether the cloud already holds data; a failed question is logged ("Error fetching Cloud
// records: ...") and answered `unreachable`. Blocks while the cloud answers.
CloudAnswer askCloudForData(CloudDatabase& cloud);

enum class FirstStart {
  seeded,     // the cloud holds nothing: the defaults are there
  fromCloud,  // the cloud holds the data: nothing seeded, the mirror brings it
  waiting,    // the cloud could not be asked: nothing seeded, as the defaults would double its data
};

// Seeds the defaults on the main context unless the cloud holds data or cannot be asked (seeding
// itself does nothing when categories exist). Blocks while the cloud answers.
FirstStart seedUnlessInCloud(Container& container, CloudDatabase& cloud,
                             const std::optional<std::string>& localCurrencyCode);

// The rest of a first start without onboarding screens (the command line's `init`, a browser
// device's first open) once seeding gave `start`, which is not `waiting`: when the data comes
// from the cloud the records keep the ids every other device knows them by; the onboarding is
// done with the accounts choice, and the one-time data repairs run on the seeded data.
void finishFirstStart(Container& container, AppPreferences& prefs, FirstStart start, bool useAccounts);

// Kept in the store while a first start waits for the cloud, so that the wait goes on after a restart.
inline constexpr const char* kFirstStartWaitingKey = "firstStart:waitingForCloud";
// Whether a first start waits for the cloud now (an unreadable store reads as not).
bool firstStartWaiting(Container& container);

// The mirror's events, and the first start's wait for the cloud as one more import that runs
// until the wait ends: the screens show their syncing state meanwhile. Handlers that subscribe
// during the wait hear of its start at once.
class FirstStartEvents final : public CloudEventSource {
 public:
  explicit FirstStartEvents(std::shared_ptr<CloudEventSource> mirror);
  CloudSubscription subscribeEvents(std::function<void(const CloudEvent&)> handler) override;
  CloudSubscription subscribeRemoteChanges(std::function<void()> handler) override;
  void setWaiting(bool waiting);

 private:
  struct Shared {
    std::mutex mutex;
    int next = 0;
    std::vector<std::pair<int, std::function<void(const CloudEvent&)>>> handlers;
    bool waiting = false;
  };
  std::shared_ptr<CloudEventSource> mirror_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  const Uuid wait_ = Uuid::random();
};

}  // namespace brellow
