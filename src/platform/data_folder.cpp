/*
 * Picks the data folder from the option or the environment, then makes it ready for use. Resolving
 * only builds a path and leaves the disk alone; preparing takes such a path, makes it absolute,
 * creates what is missing and tries a real write. Both report failure by throwing DataFolderError.
 */
#include "platform/data_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace brellow {
namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

DataFolderError failure(const std::filesystem::path& folder, const std::string& why) {
  return DataFolderError("cannot use data folder " + folder.string() + ": " + why);
}

}  // namespace

std::filesystem::path resolveDataFolder(const std::optional<std::filesystem::path>& option) {
  if (option && !option->empty()) return *option;
  if (auto dir = environment("BRELLOW_DATA")) return *dir;
  // A relative value fails is_absolute() and falls through to HOME instead of ending the search.
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "brellow";
  if (auto home = environment("HOME")) return std::filesystem::path(*home) / ".local" / "share" / "brellow";
  throw DataFolderError("cannot find a data folder: HOME is not set; give one with --data DIR or BRELLOW_DATA");
}

std::filesystem::path prepareDataFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // Fixes the path against the working directory once, so a later change of directory does not
  // move it.
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) throw failure(folder, ec.message());
  if (std::filesystem::exists(absolute, ec) && !std::filesystem::is_directory(absolute, ec))
    throw failure(absolute, "it is not a folder");
  // Must be read before create_directories: afterwards the folder exists either way, and a folder
  // the user already had would get its mode changed.
  const bool existed = std::filesystem::exists(absolute, ec);
  std::filesystem::create_directories(absolute, ec);
  if (ec) throw failure(absolute, ec.message());
  // Finance data: a folder made here is the user's alone. One that exists keeps its mode.
  if (!existed) std::filesystem::permissions(absolute, std::filesystem::perms::owner_all, ec);

  // access() says yes to root even on a read-only mount, so write for real.
  std::string probe = (absolute / ".brellow-write-test-XXXXXX").string();
  // mkstemp replaces the X characters in place, so probe then holds the real name that unlink
  // needs.
  int fd = ::mkstemp(probe.data());
  if (fd < 0) throw failure(absolute, std::string("it is not writable (") + std::strerror(errno) + ")");
  bool wrote = ::write(fd, "ok", 2) == 2;
  // close and unlink can overwrite errno, so the value left by the write is kept for the message.
  int writeErrno = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!wrote) throw failure(absolute, std::string("it is not writable (") + std::strerror(writeErrno) + ")");
  return absolute;
}

}  // namespace brellow
