#pragma once

// What the cloud mirror of the store tells the app, and what the app may ask the cloud: the
// seam between the sync monitor and whatever mirrors the store (or nothing, for a local store).

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/date.h"
#include "platform/uuid.h"

namespace brellow {

enum class CloudEventType { setup, importData, exportData };

// One event of the mirror: the start (no end date yet) or the end of a setup, import or export.
// The start and the end of one event carry the same identifier.
struct CloudEvent {
  CloudEventType type = CloudEventType::importData;
  Uuid identifier;
  std::optional<Date> endDate;
  bool succeeded = false;
  std::optional<std::string> error;  // the error's description, for a failed event
};

// Keeps a subscription to a source alive; destroying or resetting it ends the subscription.
class CloudSubscription {
 public:
  CloudSubscription() = default;
  explicit CloudSubscription(std::function<void()> end) : end_(std::move(end)) {}
  ~CloudSubscription() { reset(); }
  CloudSubscription(CloudSubscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  CloudSubscription& operator=(CloudSubscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  CloudSubscription(const CloudSubscription&) = delete;
  CloudSubscription& operator=(const CloudSubscription&) = delete;

  void reset() {
    if (auto end = std::exchange(end_, nullptr)) end();
  }

 private:
  std::function<void()> end_;
};

// The signals of the mirror. A source may call the handlers on any thread; the handlers are not
// called any more once their subscription has ended.
class CloudEventSource {
 public:
  virtual ~CloudEventSource() = default;
  // Every event of the mirror (setup, import, export; starts and ends).
  virtual CloudSubscription subscribeEvents(std::function<void(const CloudEvent&)> handler) = 0;
  // The store was changed from outside this process (an import wrote to it).
  virtual CloudSubscription subscribeRemoteChanges(std::function<void()> handler) = 0;
};

// The cloud database could not answer as a whole.
class CloudError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's private cloud database, as far as the app asks it anything.
class CloudDatabase {
 public:
  virtual ~CloudDatabase() = default;
  // How many records of the type come back, at most `limit`, from the default zone with every
  // key. A record that failed on its own still counts. Blocks; throws CloudError.
  virtual std::size_t queryRecords(std::string_view recordType, std::size_t limit) = 0;
};

// The mirror stores currencies under the entity name with its "CD_" prefix.
inline constexpr std::string_view kCloudCurrencyRecordType = "CD_Currency";

// Whether the cloud already holds the user's data (at least one currency record), so that a
// first start must not seed the defaults. Blocks while the database answers; throws CloudError.
bool hasCloudData(CloudDatabase& database);

}  // namespace brellow
