#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brellow::test {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the real brellow binary with `args` and extra environment variables
// (LANG, LC_ALL and TZ default to en_US.UTF-8 and UTC unless given, and the reference exchange
// rates to a port on 127.0.0.1 where nothing listens: a test never goes online).
CliResult runBrellow(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// Starts the real brellow binary with `args` in the background, the environment as runBrellow
// makes it, its output written to the two files (which may be /dev/null). Throws when it cannot start.
pid_t spawnBrellow(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const std::filesystem::path& outPath, const std::filesystem::path& errPath);

// runBrellow on the data folder `data` ("--data DATA" before the arguments).
CliResult runOn(const std::filesystem::path& data, std::vector<std::string> args,
                const std::map<std::string, std::string>& env = {});

// Fails the test unless the command `args` that gave `r` failed with one line on stderr that holds
// each of `says`.
void expectRefusal(const CliResult& r, const std::vector<std::string>& args, const std::vector<std::string>& says);

// What "records TYPE" prints on the data folder, parsed; the test fails when the command does.
nlohmann::json recordsOn(const std::filesystem::path& data, const std::string& type,
                         const std::map<std::string, std::string>& env = {});

}  // namespace brellow::test
