#include "screens/first_start.h"

#include "platform/log.h"
#include "records/sample_data.h"

namespace brellow {

bool seedUnlessInCloud(Container& container, CloudDatabase& cloud,
                       const std::optional<std::string>& localCurrencyCode) {
  try {
    if (hasCloudData(cloud)) return false;
  } catch (const CloudError& e) {
    logLine(std::string("Error fetching Cloud records: ") + e.what());
  }
  SampleData::seed(container, localCurrencyCode);
  return true;
}

}  // namespace brellow
