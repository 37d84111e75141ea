#pragma once

// Keeps the store in step with the cloud while the app runs: a round at start, then one whenever
// another device notifies a change, this device has changes waiting, or 30 seconds have passed.
// A failed round is tried again after a pause that doubles up to a minute.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "sync/cloud_mirror.h"

namespace brellow {

class BackgroundSync {
 public:
  static constexpr std::chrono::seconds kPollInterval{30};
  static constexpr std::chrono::seconds kLongestPause{60};

  // Starts a thread of its own at once.
  explicit BackgroundSync(std::shared_ptr<CloudMirror> mirror);
  // Stops after the round in progress.
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

 private:
  void run();
  // Until something calls for a round (true) or the pause is over (false), or stopping.
  bool waitForWork(std::chrono::steady_clock::duration pause);

  std::shared_ptr<CloudMirror> mirror_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace brellow
