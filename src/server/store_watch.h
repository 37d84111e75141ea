#pragma once

// Notices commits to the store file made by any other connection (another app model's save in
// this process, or another process such as the command line) and reports them, debounced.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "platform/debouncer.h"
#include "platform/main_queue.h"
#include "platform/sqlite.h"

namespace brellow::web {

class StoreWatch {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{500};
  static constexpr std::chrono::milliseconds kSettle{250};

  // Opens a connection of its own on the file; throws StoreError. Main thread.
  StoreWatch(MainQueue& queue, const std::filesystem::path& storeFile, Closure changed);
  ~StoreWatch();
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;

  // Polls on a main-queue timer until destroyed.
  void start();
  // One poll: whether the store changed since the last one (and if so, triggers the debounce).
  bool poll();

 private:
  void schedule();

  MainQueue& queue_;
  SqlConnection connection_;
  std::int64_t version_ = 0;
  Debouncer debouncer_;
  TimerHandle timer_;
};

}  // namespace brellow::web
