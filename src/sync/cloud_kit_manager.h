#pragma once

// The sync monitor: follows the cloud mirror's imports and the changes it writes to the store,
// and passes them on to the app model. It never writes to the store itself.

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/app_view_model.h"
#include "platform/debouncer.h"
#include "platform/observer_list.h"
#include "platform/runtime.h"
#include "sync/cloud_events.h"

namespace brellow {

class CloudKitManager final : public CloudSync {
 public:
  // A burst of store changes settles into one data-change call this long after the last one.
  static constexpr std::chrono::milliseconds kSettleDelay{250};

  // Subscribes to the source at once; the signals are handled on the runtime's main queue.
  // Main thread; the runtime must outlive the monitor.
  CloudKitManager(Runtime& runtime, std::shared_ptr<CloudEventSource> source);
  ~CloudKitManager() override;
  CloudKitManager(const CloudKitManager&) = delete;
  CloudKitManager& operator=(const CloudKitManager&) = delete;

  void setHandlers(std::function<void()> onDataChange, std::function<void()> onImportFinished) override;
  bool isImporting() const override { return isImporting_; }
  int observeImporting(ImportingObserver observer) override;
  void unobserveImporting(int id) override;

  // Identifiers of the imports that have started and not yet ended.
  const std::set<Uuid>& importsInProgress() const { return importsInProgress_; }

 private:
  void handle(const CloudEvent& event);
  void setIsImporting(bool value);
  void raiseDataChange() { dataChanges_.trigger(); }
  void settled();

  std::shared_ptr<CloudEventSource> source_;
  bool isImporting_ = false;
  std::function<void()> onDataChange_;
  std::function<void()> onImportFinished_;
  std::set<Uuid> importsInProgress_;
  Debouncer dataChanges_;
  ObserverList<bool> observers_;
  // Signals still queued for the main thread find the monitor gone through this.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last, so the subscriptions end before anything they reach is destroyed.
  std::vector<CloudSubscription> subscriptions_;
};

}  // namespace brellow
