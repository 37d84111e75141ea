#pragma once

// What other threads hand to the server's I/O thread: finished answers, streams with pieces to
// send, the request to stop. Each delivery wakes the I/O thread through an eventfd.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "server/http_message.h"

namespace brellow::web {

class IoMailbox {
 public:
  IoMailbox();  // throws std::runtime_error when no eventfd can be made
  ~IoMailbox();
  IoMailbox(const IoMailbox&) = delete;
  IoMailbox& operator=(const IoMailbox&) = delete;

  // What the I/O thread polls.
  int fd() const { return fd_; }

  // --- Any thread.
  void answered(std::uint64_t connection, HttpAnswer answer);
  void streamReady(std::uint64_t connection);
  void stop();

  // --- The I/O thread.
  struct Mail {
    std::vector<std::pair<std::uint64_t, HttpAnswer>> answers;
    std::vector<std::uint64_t> streams;
    bool stop = false;
  };
  // Everything delivered since the last call.
  Mail take();

 private:
  void wake();

  int fd_ = -1;
  std::mutex mutex_;
  Mail mail_;
};

}  // namespace brellow::web
