/*
 * Both subscriptions discard the handler uncalled and return an empty subscription; the query
 * reports 0 whatever the limit.
 */
#include "sync/local_only_cloud.h"

namespace brellow {

CloudSubscription LocalOnlyCloud::subscribeEvents(std::function<void(const CloudEvent&)>) { return {}; }

CloudSubscription LocalOnlyCloud::subscribeRemoteChanges(std::function<void()>) { return {}; }

std::size_t LocalOnlyCloud::queryRecords(std::string_view, std::size_t) { return 0; }

}  // namespace brellow
