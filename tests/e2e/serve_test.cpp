// brellow serve as a process: what it refuses before it listens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/raw_http.h"
#include "support/run_cli.h"
#include "support/temp_dir.h"

namespace brellow::test {
namespace {

// The store file is plain text in place of a database, so opening it has to fail. The test then
// wants three things at once: a non-zero exit, no address printed, and the file's own first line
// still in place.
TEST(ServeCommandTest, AStoreThatCannotBeOpenedStopsItBeforeItListens) {
  TempDir data;
  std::ofstream(data / "store.sqlite") << "this is not a store, and must stay as it is\n";
  CliResult r = runOn(data.path(), {"serve", "--port", "0"});
  EXPECT_NE(r.exitCode, 0);
  // `rfind` with position 0 can match only at the very start, so this is a "starts with" check.
  EXPECT_EQ(r.err.rfind("Could not create ModelContainer: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("running at"), std::string::npos);
  std::ifstream in(data / "store.sqlite");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "this is not a store, and must stay as it is");
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `brellow serve --port 0` on the data folder, stopped with SIGTERM at the end.
class RunningServer {
 public:
  // Port 0 lets the system choose a free port, so the number has to be read back from what the
  // server prints. Up to 300 tries with 50 ms between them give it about 15 seconds; after that
  // `port_` is still 0, which callers must check.
  explicit RunningServer(const std::filesystem::path& data) {
    pid_ = spawnBrellow({"--data", data.string(), "serve", "--port", "0"}, {}, io_ / "out", io_ / "err");
    const std::regex address(R"(running at http://127\.0\.0\.1:(\d+)/)");
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      std::smatch m;
      const std::string out = slurp(io_ / "out");
      if (std::regex_search(out, m, address))
        port_ = std::stoi(m[1]);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // The wait comes after the signal so that the process has ended before `io_`, which holds its
  // output files, is destroyed.
  ~RunningServer() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  int port() const { return port_; }

 private:
  TempDir io_;
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST(ServeCommandTest, ASecondServerOnAPortInUseStopsWithAClearMessage) {
  TempDir data;
  // Declared after `data`, so the server is stopped before the folder it works on is destroyed.
  RunningServer first(data.path());
  ASSERT_NE(first.port(), 0);
  const std::string port = std::to_string(first.port());

  CliResult second = runOn(data.path(), {"serve", "--port", port});
  EXPECT_NE(second.exitCode, 0);
  EXPECT_NE(second.err.find("port " + port + " is already in use"), std::string::npos) << second.err;
  // One newline means the whole error is a single line.
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
  EXPECT_EQ(second.out.find("running at"), std::string::npos);
  // The first one alone still answers.
  EXPECT_EQ(roundTrip(first.port(), requestText("GET", "/static/css/app.css", first.port())).status, 200);
}

}  // namespace
}  // namespace brellow::test
