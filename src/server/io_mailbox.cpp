/*
 * Deliveries pile up in one Mail under the mutex and each is followed by a write to the eventfd,
 * so the polling thread wakes and takes the whole batch in one move.
 */
#include "server/io_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brellow::web {

IoMailbox::IoMailbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error(std::string("cannot make an eventfd: ") + std::strerror(errno));
}

IoMailbox::~IoMailbox() { ::close(fd_); }

void IoMailbox::answered(std::uint64_t connection, HttpAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    mail_.answers.emplace_back(connection, std::move(answer));
  }
  wake();
}

void IoMailbox::streamReady(std::uint64_t connection) {
  {
    std::lock_guard lock(mutex_);
    mail_.streams.push_back(connection);
  }
  wake();
}

void IoMailbox::stop() {
  {
    std::lock_guard lock(mutex_);
    mail_.stop = true;
  }
  wake();
}

IoMailbox::Mail IoMailbox::take() {
  std::uint64_t count = 0;
  // The counter is emptied before the mail is taken. A delivery landing between the two is taken
  // now and leaves one spare wake; the other order could swallow its wake and leave it lying.
  while (::read(fd_, &count, sizeof count) > 0) {
  }
  std::lock_guard lock(mutex_);
  Mail out = std::move(mail_);
  mail_ = Mail{.stop = out.stop};  // a stop stays asked for
  return out;
}

void IoMailbox::wake() {
  const std::uint64_t one = 1;
  // A full counter (2^64 - 2 wakes unread) already wakes the reader.
  [[maybe_unused]] auto written = ::write(fd_, &one, sizeof one);
}

}  // namespace brellow::web
