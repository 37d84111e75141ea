#pragma once

// The first start, while the onboarding shows: the default data, unless the user's cloud
// already holds data that the mirror will bring.

#include <optional>
#include <string>

#include "platform/object_store.h"
#include "sync/cloud_events.h"

namespace brellow {

// Whether the cloud already holds data; a failed check is logged ("Error fetching Cloud
// records: ...") and counts as an empty cloud. Blocks while the cloud answers.
bool cloudHoldsData(CloudDatabase& cloud);

// Seeds the defaults on the main context unless the cloud holds data. Returns whether it seeded
// (seeding itself does nothing when categories exist). Blocks while the cloud answers.
bool seedUnlessInCloud(Container& container, CloudDatabase& cloud, const std::optional<std::string>& localCurrencyCode);

}  // namespace brellow
