// brellow serve as a process: what it refuses before it listens.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow::test {
namespace {

TEST(ServeCommandTest, AStoreThatCannotBeOpenedStopsItBeforeItListens) {
  TempDir data;
  std::ofstream(data / "store.sqlite") << "this is not a store, and must stay as it is\n";
  CliResult r = runOn(data.path(), {"serve", "--port", "0"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.err.rfind("Could not create ModelContainer: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("running at"), std::string::npos);
  std::ifstream in(data / "store.sqlite");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "this is not a store, and must stay as it is");
}

}  // namespace
}  // namespace brellow::test
