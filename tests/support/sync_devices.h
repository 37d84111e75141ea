#pragma once

// Data folders as devices of one user, synced through a database of a throw-away PostgreSQL
// cluster, and the check every sync scenario ends with.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/pg_cluster.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow::test {

inline const std::filesystem::path kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Starts brellow on a data folder in the background, its output dropped.
pid_t spawnOn(const std::filesystem::path& data, const std::vector<std::string>& command,
              const std::map<std::string, std::string>& env);

// Whether `done` becomes true within a minute (a bound for a stuck test, not a speed target).
bool eventually(const std::function<bool()>& done);

class SyncDevicesTest : public PgSuite {
 protected:
  void SetUp() override;

  CliResult run(const TempDir& device, std::vector<std::string> args);
  // `add ARGS`, expected to succeed; returns the new transaction's id.
  std::string add(const TempDir& device, std::vector<std::string> args);
  // One round, expected to succeed; returns what it printed.
  nlohmann::json sync(const TempDir& device);
  nlohmann::json status(const TempDir& device);
  // Rounds until both have sent and taken in everything: first, second, first.
  void settle(const TempDir& first, const TempDir& second);
  nlohmann::json records(const TempDir& device, const std::string& type);
  double balance(const TempDir& device, const std::string& name);
  std::size_t count(const TempDir& device, const std::string& type);
  // What the device wrote to its log so far.
  std::string log(const TempDir& device);

  // Every device holds the same records, field by field, and so does a device made fresh from
  // the cloud; no record is there twice; every balance is its opening balance (by account name,
  // 0 when not given) plus what its transactions imply.
  void expectConsistent(const std::vector<const TempDir*>& devices, const std::map<std::string, double>& opening = {});

  // The cloud database's connection string.
  std::string cloud() { return env["BRELLOW_CLOUD_URL"]; }

  std::map<std::string, std::string> env;
};

}  // namespace brellow::test
