/*
 * Collects a stream's pieces under a mutex and wakes the I/O thread once per batch: the first
 * piece or close() after a take() posts to the mailbox, and later ones ride along until take()
 * clears announced_.
 */
#include "server/stream_outbox.h"

#include <algorithm>

namespace brellow::web {

StreamOutbox::StreamOutbox(std::shared_ptr<IoMailbox> mailbox, std::uint64_t connection)
    : mailbox_(std::move(mailbox)), connection_(connection) {}

bool StreamOutbox::send(std::string text, std::string key) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || ended_) return false;
    if (text.empty()) return true;  // an empty chunk would end the answer
    // A newer piece replaces the waiting one with its key and goes to the back: keys a, b, a leave
    // b, a.
    if (!key.empty()) std::erase_if(pieces_, [&](const Piece& p) { return p.key == key; });
    pieces_.push_back({std::move(key), std::move(text)});
    if (announced_) return true;
    announced_ = true;
  }
  mailbox_->streamReady(connection_);
  return true;
}

void StreamOutbox::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || ended_) return;
    closed_ = true;
    if (announced_) return;
    announced_ = true;
  }
  mailbox_->streamReady(connection_);
}

StreamOutbox::Taken StreamOutbox::take() {
  std::lock_guard lock(mutex_);
  Taken out;
  out.pieces.reserve(pieces_.size());
  for (auto& p : pieces_) out.pieces.push_back(std::move(p.text));
  pieces_.clear();
  out.closed = closed_;
  announced_ = false;
  return out;
}

void StreamOutbox::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  pieces_.clear();
}

}  // namespace brellow::web
