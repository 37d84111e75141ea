/*
 * Turns the signals of a cloud event source into state and callbacks on the runtime's main queue.
 * Import events maintain a set of open identifiers, and that set drives the importing flag and its
 * observers. Ended imports and remote changes both feed one debouncer, which calls the data-change
 * handler once it settles.
 */
#include "sync/cloud_kit_manager.h"

#include <algorithm>

#include "platform/log.h"

namespace brellow {

CloudKitManager::CloudKitManager(Runtime& runtime, std::shared_ptr<CloudEventSource> source)
    : source_(std::move(source)), dataChanges_(runtime.mainQueue(), kSettleDelay, [this] { settled(); }) {
  std::weak_ptr<bool> alive = alive_;
  subscriptions_.push_back(source_->subscribeEvents([this, alive, &runtime](const CloudEvent& event) {
    runtime.post([this, alive, event] {
      if (alive.lock()) handle(event);
    });
  }));
  subscriptions_.push_back(source_->subscribeRemoteChanges([this, alive, &runtime] {
    runtime.post([this, alive] {
      if (alive.lock()) raiseDataChange();
    });
  }));
}

CloudKitManager::~CloudKitManager() {
  alive_.reset();
  subscriptions_.clear();
}

void CloudKitManager::setHandlers(std::function<void()> onDataChange, std::function<void()> onImportFinished) {
  onDataChange_ = std::move(onDataChange);
  onImportFinished_ = std::move(onImportFinished);
}

int CloudKitManager::observeImporting(ImportingObserver observer) { return observers_.add(std::move(observer)); }

void CloudKitManager::unobserveImporting(int id) { observers_.remove(id); }

void CloudKitManager::handle(const CloudEvent& event) {
  // Setup and export say nothing about data arriving here.
  if (event.type != CloudEventType::importData) return;
  if (!event.endDate) {
    importsInProgress_.insert(event.identifier);
  } else {
    // An end whose start was missed (before this launch) still counts as an end.
    importsInProgress_.erase(event.identifier);
    // With imports A and B open, the end of A leaves B in the set, so the finish handler waits; a
    // successful end of B empties the set and calls it.
    if (event.succeeded && importsInProgress_.empty() && onImportFinished_) {
      auto handler = onImportFinished_;  // the handler may replace the handlers
      handler();
    }
    raiseDataChange();
    if (event.error) logLine("Cloud import failed: " + *event.error);
  }
  // Comes after the finish handler, so isImporting() still reads true inside that handler when the
  // import's start was seen.
  setIsImporting(!importsInProgress_.empty());
}

void CloudKitManager::setIsImporting(bool value) {
  if (isImporting_ == value) return;
  isImporting_ = value;
  observers_.notify(value);
}

void CloudKitManager::settled() {
  if (!onDataChange_) return;
  auto handler = onDataChange_;
  handler();
}

}  // namespace brellow
