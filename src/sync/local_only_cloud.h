#pragma once

// The cloud side of a store that is not mirrored anywhere: no events ever arrive and the cloud
// holds nothing, so a first start always seeds the defaults.

#include "sync/cloud_events.h"

namespace brellow {

class LocalOnlyCloud final : public CloudEventSource, public CloudDatabase {
 public:
  CloudSubscription subscribeEvents(std::function<void(const CloudEvent&)> handler) override;
  CloudSubscription subscribeRemoteChanges(std::function<void()> handler) override;
  std::size_t queryRecords(std::string_view recordType, std::size_t limit) override;
};

}  // namespace brellow
