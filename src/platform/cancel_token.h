#pragma once

#include <atomic>
#include <memory>

namespace brellow {

// A shared stop flag: whoever started some work keeps one copy and the work checks another.
// Copies share the flag; a default-made token starts a new, unset flag.
class CancelToken {
 public:
  CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const { flag_->store(true, std::memory_order_release); }
  bool isCancelled() const { return flag_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace brellow
