#pragma once

// The sink of one open stream: any thread queues pieces here, the I/O thread takes them when the
// mailbox wakes it and writes them to the connection.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/http_message.h"
#include "server/io_mailbox.h"

namespace brellow::web {

class StreamOutbox final : public StreamSink {
 public:
  StreamOutbox(std::shared_ptr<IoMailbox> mailbox, std::uint64_t connection);

  // --- Any thread.
  bool send(std::string text, std::string key = {}) override;
  void close() override;

  // --- The I/O thread.
  struct Taken {
    std::vector<std::string> pieces;
    bool closed = false;  // the sender is done: end the stream after these
  };
  Taken take();
  // The connection is gone: later sends fail and wake no one.
  void end();

 private:
  struct Piece {
    std::string key;
    std::string text;
  };

  std::shared_ptr<IoMailbox> mailbox_;
  const std::uint64_t connection_;
  std::mutex mutex_;
  std::deque<Piece> pieces_;
  bool announced_ = false;  // the I/O thread has been told and has not taken yet
  bool closed_ = false;
  bool ended_ = false;
};

}  // namespace brellow::web
