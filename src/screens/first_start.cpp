/*
 * Seeds a new device with default data unless the cloud answers that it already holds some. One
 * answer settles both halves of the first start: whether defaults are written, and whether the id
 * repair is skipped before the others run.
 */
#include "screens/first_start.h"

#include "platform/log.h"
#include "records/migration_manager.h"
#include "records/sample_data.h"

namespace brellow {

bool cloudHoldsData(CloudDatabase& cloud) {
  try {
    return hasCloudData(cloud);
  } catch (const CloudError& e) {
    logLine(std::string("Error fetching Cloud records: ") + e.what());
  }
  return false;
}

bool seedUnlessInCloud(Container& container, CloudDatabase& cloud,
                       const std::optional<std::string>& localCurrencyCode) {
  if (cloudHoldsData(cloud)) return false;
  SampleData::seed(container, localCurrencyCode);
  return true;
}

bool completeFirstStart(Container& container, CloudDatabase& cloud, AppPreferences& prefs, bool useAccounts,
                        const std::optional<std::string>& localCurrencyCode) {
  const bool seeded = seedUnlessInCloud(container, cloud, localCurrencyCode);
  // Has to come before runAll, so that the repairs leave the ids of mirrored records as other
  // devices know them.
  if (!seeded) MigrationManager::skipAssignIDs(container.mainContext(), prefs);
  prefs.setOnboarded(true);
  prefs.setUseAccounts(useAccounts);
  MigrationManager::runAll(container.mainContext(), prefs);
  return seeded;
}

}  // namespace brellow
