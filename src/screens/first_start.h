#pragma once

// The first start, while the onboarding shows: the default data, unless the user's cloud
// already holds data that the mirror will bring.

#include <optional>
#include <string>

#include "platform/object_store.h"
#include "records/preference_keys.h"
#include "sync/cloud_events.h"

namespace brellow {

// Whether the cloud already holds data; a failed check is logged ("Error fetching Cloud
// records: ...") and counts as an empty cloud. Blocks while the cloud answers.
bool cloudHoldsData(CloudDatabase& cloud);

// Seeds the defaults on the main context unless the cloud holds data. Returns whether it seeded
// (seeding itself does nothing when categories exist). Blocks while the cloud answers.
bool seedUnlessInCloud(Container& container, CloudDatabase& cloud, const std::optional<std::string>& localCurrencyCode);

// The whole first start of a device without onboarding screens (the command line's `init`, a
// browser device's first open): seeds as above (when the cloud holds data, the records keep the
// ids every other device knows them by), finishes the onboarding with the accounts choice, then
// runs the one-time data repairs on the seeded data. Returns whether it seeded.
bool completeFirstStart(Container& container, CloudDatabase& cloud, AppPreferences& prefs, bool useAccounts,
                        const std::optional<std::string>& localCurrencyCode);

}  // namespace brellow
