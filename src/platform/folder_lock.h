#pragma once

// A lock on a file that one process holds at a time: held from construction to destruction, and
// given back by the system when the process ends in any way, so a crash never leaves it behind.

#include <filesystem>

namespace brellow {

class FolderLock {
 public:
  // Waits while another process holds it; makes the file when missing. Throws StoreError.
  explicit FolderLock(const std::filesystem::path& file);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace brellow
