/*
 * Holds an exclusive flock on an open file for the object's lifetime; closing the descriptor
 * releases it.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sqlite.h"

namespace brellow {

FolderLock::FolderLock(const std::filesystem::path& file) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw StoreError("cannot open " + file.string() + ": " + std::strerror(errno));
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved before close can change errno. The close is needed here because a throwing constructor
    // never runs its destructor.
    const int error = errno;
    ::close(fd_);
    throw StoreError("cannot lock " + file.string() + ": " + std::strerror(error));
  }
}

FolderLock::~FolderLock() { ::close(fd_); }

}  // namespace brellow
