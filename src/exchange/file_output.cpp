/*
 * Replaces files by filling a temporary sibling and renaming it over the target, so the old
 * content stays in place until the new one is complete. replaceableFile settles the target first
 * and accepts only a regular file or a free name. AtomicFile then opens the temporary file, takes
 * any number of writes and needs one commit at the end; without it the destructor removes the
 * temporary file.
 */
#include "exchange/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/uuid.h"

namespace brellow {

namespace {

// Reads errno, so it has to run before another call can overwrite it. That is why fail receives
// finished text: its own close and unlink may change errno.
std::string errnoText() { return std::strerror(errno); }

FileOutputError cannotWrite(const std::filesystem::path& file, const std::string& why) {
  return FileOutputError("cannot write " + file.string() + ": " + why);
}

// Why a file of this kind is never replaced, or none for a regular file.
std::optional<std::string> refusal(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISFIFO(mode)) return "it is a FIFO (named pipe), not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

}  // namespace

std::filesystem::path outputFile(const std::filesystem::path& destination, std::string_view fileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(destination, ec)) return destination / fileName;
  return destination;
}

std::filesystem::path replaceableFile(const std::filesystem::path& file) {
  struct stat st {};
  // lstat describes a link itself where stat would follow it. A missing name is fine, since the
  // rename creates it.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return file;
    throw cannotWrite(file, errnoText());
  }
  if (!S_ISLNK(st.st_mode)) {
    if (auto why = refusal(st.st_mode)) throw cannotWrite(file, *why);
    return file;
  }
  // Renaming over the link itself would turn it into a file; its target is replaced instead.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(file.c_str(), nullptr), &std::free);
  if (!resolved) {
    if (errno == ENOENT) throw cannotWrite(file, "it is a symbolic link that leads nowhere");
    throw cannotWrite(file, errnoText());
  }
  const std::filesystem::path target(resolved.get());
  // Until here st describes the link, so the target's own kind is read before refusal judges it.
  if (::stat(target.c_str(), &st) != 0) throw cannotWrite(file, errnoText());
  if (auto why = refusal(st.st_mode)) throw cannotWrite(file, "it leads to " + target.string() + " and " + *why);
  return target;
}

AtomicFile::AtomicFile(const std::filesystem::path& file) : file_(file), target_(replaceableFile(file)) {
  struct stat old {};
  const bool replacing = ::stat(target_.c_str(), &old) == 0;
  // Placed in the target's folder because rename cannot cross file systems. For target a.csv and
  // key 42 the name is .a.csv.42.tmp, and O_EXCL makes open fail if it already exists.
  temp_ = target_.parent_path() / ("." + target_.filename().string() + "." + std::to_string(randomKey()) + ".tmp");
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) throw cannotWrite(file_, errnoText());
  // The umask may narrow the mode given to open, so the old file's bits are set explicitly; 07777
  // leaves out the file type bits.
  if (replacing && ::fchmod(fd_, old.st_mode & 07777) != 0) fail(errnoText());
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

// Also from the constructor, whose throw runs no destructor: the temporary file goes here.
void AtomicFile::fail(const std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as closed, so the destructor does not close it again and a later write or
  // commit throws.
  fd_ = -1;
  ::unlink(temp_.c_str());
  throw cannotWrite(file_, why);
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) throw cannotWrite(file_, "the file is already closed");
  std::size_t written = 0;
  while (written < bytes.size()) {
    // One call may take fewer bytes than asked: if 4 of 10 are written, the next call starts at
    // byte 4 and asks for 6.
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errnoText());
    }
    written += static_cast<std::size_t>(n);
  }
}

void AtomicFile::commit() {
  if (fd_ < 0) throw cannotWrite(file_, "the file is already closed");
  // The data is flushed before the rename, so that after a crash the final name does not stand for
  // content that never reached the disk.
  if (::fsync(fd_) != 0) fail(errnoText());
  const int fd = fd_;
  // Cleared before close, because a descriptor must not be closed twice even when close reports an
  // error. If a later step throws, the destructor still removes the temporary file, as committed_
  // is false.
  fd_ = -1;
  if (::close(fd) != 0) throw cannotWrite(file_, errnoText());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) throw cannotWrite(file_, errnoText());
  committed_ = true;
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  AtomicFile out(file);
  out.write(bytes);
  out.commit();
}

}  // namespace brellow
