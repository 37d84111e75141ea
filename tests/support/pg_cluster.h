#pragma once

// A throw-away PostgreSQL cluster for one test process, reachable only through a socket in a
// temporary folder. It stops when the object goes, and also when the test process dies.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace brellow::test {

class PgCluster {
 public:
  // Whether the PostgreSQL server programs are installed.
  static bool available();
  // Starts the cluster; throws std::runtime_error when it does not come up.
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // A new empty database; returns its connection string.
  std::string createDatabase(const std::string& name);
  // The server goes away (as a network outage would) and comes back.
  void stop();
  void start();

 private:
  void command(const std::string& line, const std::string& answer);
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  FILE* in_ = nullptr;   // the script's standard input
  FILE* out_ = nullptr;  // its standard output
};

// A test suite that shares one cluster; its tests skip with a clear message when PostgreSQL is not
// installed. A derived SetUp calls this one first and stops when the test was skipped.
class PgSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // A new empty database of this suite, named after `prefix`; returns its connection string.
  static std::string freshDatabase(const std::string& prefix);

  static std::unique_ptr<PgCluster> cluster;
};

}  // namespace brellow::test
