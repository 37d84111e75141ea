#pragma once

// Where the exchange writes its files, and writing them so that a reader never sees half a file.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brellow {

class FileOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `destination` itself, or `fileName` inside it when it is an existing folder.
std::filesystem::path outputFile(const std::filesystem::path& destination, std::string_view fileName);

// The regular file that writing to `file` replaces: `file` itself when it is a regular file or
// absent, the file it finally leads to when it is a symbolic link. Throws FileOutputError for
// a device, a FIFO, a socket, a folder and a link that leads nowhere or to one of those.
std::filesystem::path replaceableFile(const std::filesystem::path& file);

// A file written piece by piece into a temporary file beside the replaceable file of `file`,
// which `commit` flushes and renames over it (keeping that file's permission bits; a symbolic
// link stays a link). Dropped uncommitted, the temporary file is removed and nothing is changed.
// Every step throws FileOutputError with the reason.
class AtomicFile {
 public:
  explicit AtomicFile(const std::filesystem::path& file);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  void write(std::string_view bytes);
  void commit();

 private:
  [[noreturn]] void fail(const std::string& why);
  std::filesystem::path file_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes the bytes to a temporary file beside the replaceable file of `file`, flushes it and
// renames it over that file, which keeps its permission bits; a symbolic link stays a link.
// Throws FileOutputError with the reason; nothing is changed then.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace brellow
