#pragma once

// The bank files of tests/exchange/bank_files, written by hand in the shapes banks export.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brellow::test {

inline std::filesystem::path bankFilePath(const std::string& name) {
  return std::filesystem::path(BRELLOW_TEST_SUPPORT) / ".." / "exchange" / "bank_files" / name;
}

inline std::string bankFile(const std::string& name) {
  std::ifstream in(bankFilePath(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace brellow::test
