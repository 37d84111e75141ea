#include "exchange/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/uuid.h"

namespace brellow {

namespace {

std::string errnoText() { return std::strerror(errno); }

}  // namespace

std::filesystem::path outputFile(const std::filesystem::path& destination, std::string_view fileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(destination, ec)) return destination / fileName;
  return destination;
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path temp =
      file.parent_path() / ("." + file.filename().string() + "." + std::to_string(randomKey()) + ".tmp");
  auto fail = [&](const std::string& why) {
    ::unlink(temp.c_str());
    return FileOutputError("cannot write " + file.string() + ": " + why);
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw fail(errnoText());
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = errnoText();
      ::close(fd);
      throw fail(why);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const std::string why = errnoText();
    ::close(fd);
    throw fail(why);
  }
  if (::close(fd) != 0) throw fail(errnoText());
  if (::rename(temp.c_str(), file.c_str()) != 0) throw fail(errnoText());
}

}  // namespace brellow
