#pragma once

// The folder that holds the store, the preferences and the config file.

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace brellow {

// The data folder cannot be found, created or written; the message is one line.
class DataFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `--data DIR` when given, else $BRELLOW_DATA, else $XDG_DATA_HOME/brellow, else
// ~/.local/share/brellow. Empty variables count as unset, and a relative
// $XDG_DATA_HOME is ignored as the XDG rules say. Throws when none applies.
std::filesystem::path resolveDataFolder(const std::optional<std::filesystem::path>& option);

// Creates the folder with its parents and proves it writable by writing a file in it.
// Returns its absolute path.
std::filesystem::path prepareDataFolder(const std::filesystem::path& folder);

}  // namespace brellow
