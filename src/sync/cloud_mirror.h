#pragma once

// The store's mirror in a hub (a PostgreSQL database, a server's hub file, a server over HTTP):
// push the outbox, pull the feed, and tell the sync monitor about the imports it makes. Also
// answers the first start's question.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/object_store.h"
#include "sync/cloud_events.h"
#include "sync/cloud_hub.h"

namespace brellow {

struct SyncCounts {
  std::size_t pushed = 0;
  std::size_t pulled = 0;
  // What went wrong without stopping the round: a change the cloud refused twice, which this
  // device no longer sends.
  std::vector<std::string> problems;
};

// A change of this device the cloud refused twice: the device keeps its version and stops
// sending it until the record changes again.
struct StuckChange {
  std::string record;  // "\"CD_Entry\" 123"
  std::string why;
};

struct SyncStatus {
  std::string host;
  std::string database;
  std::size_t outbox = 0;
  std::string cursor;
  std::optional<std::string> lastError;
  std::optional<std::string> lastSync;  // ISO date of the last round that went through
  std::vector<StuckChange> stuck;
  // Cloud rows this device did not take (they break the rules every stored value keeps), by
  // table and key, with the reason.
  std::vector<StuckChange> refusedRows;
};

// The id this store syncs under, made on first use (kept in the store's Meta, never mirrored).
std::string mirrorDevice(Container& container);

class CloudMirror final : public CloudEventSource, public CloudDatabase {
 public:
  // The container must outlive the mirror. Turns the store's outbox on.
  CloudMirror(Container& container, CloudHubPtr hub);
  ~CloudMirror() override;

  Container& container() const { return container_; }
  // The records' field tables, indexed by record type, as every hub takes them.
  static std::vector<const RecordSchema*> schemasOf(const Container& container);

  // One push-and-pull round. A failure is kept as the last error (and logged) and thrown as
  // CloudError; nothing is lost, the next round tries again. One round at a time per data folder:
  // a round waits for another process's to end (the lock goes with a process that dies).
  SyncCounts syncOnce();
  SyncStatus status();

  // Waits up to `timeoutMs` for another device's notification; true when one came. Throws CloudError.
  bool waitForChange(int timeoutMs);

  CloudSubscription subscribeEvents(std::function<void(const CloudEvent&)> handler) override;
  CloudSubscription subscribeRemoteChanges(std::function<void()> handler) override;
  std::size_t queryRecords(std::string_view recordType, std::size_t limit) override;

 private:
  std::size_t push(SyncCounts& counts);
  std::size_t pull();
  void emitEvent(const CloudEvent& event);
  void emitRemoteChange();
  std::string device();

  Container& container_;
  CloudHubPtr hub_;
  std::vector<const RecordSchema*> schemas_;
  // One round at a time in this process (the sync task, a command).
  std::mutex roundMutex_;

  std::mutex handlersMutex_;
  int nextHandler_ = 0;
  std::vector<std::pair<int, std::function<void(const CloudEvent&)>>> eventHandlers_;
  std::vector<std::pair<int, std::function<void()>>> changeHandlers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brellow
