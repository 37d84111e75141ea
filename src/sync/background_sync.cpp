#include "sync/background_sync.h"

namespace brellow {
namespace {

// How often the thread looks at the outbox and whether it should stop.
constexpr int kTickMs = 250;

}  // namespace

BackgroundSync::BackgroundSync(std::shared_ptr<CloudMirror> mirror) : mirror_(std::move(mirror)) {
  thread_ = std::thread([this] { run(); });
}

BackgroundSync::~BackgroundSync() {
  stopping_ = true;
  thread_.join();
}

bool BackgroundSync::waitForWork(std::chrono::steady_clock::duration pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    try {
      if (mirror_->container().outboxSize() > 0) return true;
      if (mirror_->waitForChange(kTickMs)) return true;
    } catch (const std::exception&) {
      // Unreachable now: wait out the pause, the next round says why.
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
    }
  }
  return false;
}

void BackgroundSync::run() {
  std::chrono::steady_clock::duration pause = std::chrono::seconds(1);
  while (!stopping_) {
    try {
      mirror_->syncOnce();
      pause = std::chrono::seconds(1);
      waitForWork(kPollInterval);
    } catch (const std::exception&) {
      // Logged by the round; changes wait in the outbox.
      const auto until = std::chrono::steady_clock::now() + pause;
      while (!stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
      pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestPause);
    }
  }
}

}  // namespace brellow
