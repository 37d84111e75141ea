/*
 * Tells whether the cloud holds data by asking for one record.
 */
#include "sync/cloud_events.h"

namespace brellow {

bool hasCloudData(CloudDatabase& database) { return database.queryRecords(kCloudCurrencyRecordType, 1) > 0; }

}  // namespace brellow
