#pragma once

// Where the exchange writes its files, and writing them so that a reader never sees half a file.

#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace brellow {

class FileOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `destination` itself, or `fileName` inside it when it is an existing folder.
std::filesystem::path outputFile(const std::filesystem::path& destination, std::string_view fileName);

// Writes the bytes to a temporary file beside `file`, flushes it and renames it over `file`,
// replacing what was there. Throws FileOutputError with the reason; `file` is then unchanged.
void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace brellow
