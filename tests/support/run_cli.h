#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace brellow::test {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the real brellow binary with `args` and extra environment variables
// (LANG, LC_ALL and TZ default to en_US.UTF-8 and UTC unless given).
CliResult runBrellow(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

}  // namespace brellow::test
