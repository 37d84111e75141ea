/*
 * Checks writeFileAtomically and AtomicFile against real files in a temporary folder. The tests
 * prepare a target (a plain file, a pipe, a device node or a link), write to it, then look at what
 * the target has become. They also compare the folder's listing from names() with the exact set
 * expected, so a temporary file left after success, refusal or failure makes the test fail. One
 * test lowers a process-wide limit and must restore it before its checks run.
 */
#include "exchange/file_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so the comparisons in these tests expect text
// that is not empty.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class FileOutputTest : public ::testing::Test {
 protected:
  test::TempDir dir;

  // Only the file that was meant is in the folder: no temporary file is left behind.
  std::vector<std::string> names() {
    // A directory iterator gives names in no fixed order, hence the sort. It does not descend, so
    // a subfolder shows up as one name and its content has to be listed separately.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FileOutputTest, RegularOrAbsentFileIsReplacedWholeKeepingItsMode) {
  writeFileAtomically(dir / "new.csv", "one");
  EXPECT_EQ(fileText(dir / "new.csv"), "one");

  writeText(dir / "old.csv", "old text");
  // Mode 0600 is narrower than what a new file usually gets, so a replacement that did not take
  // over the old mode would show in the permissions check.
  ASSERT_EQ(::chmod((dir / "old.csv").c_str(), 0600), 0);
  writeFileAtomically(dir / "old.csv", "two");
  EXPECT_EQ(fileText(dir / "old.csv"), "two");
  EXPECT_EQ(fs::status(dir / "old.csv").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names(), (std::vector<std::string>{"new.csv", "old.csv"}));
}

TEST_F(FileOutputTest, FifoAndDeviceAreRefusedAndStayWhatTheyAre) {
  // Nobody reads from this pipe, so a plain blocking open for writing would hang the test instead
  // of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  EXPECT_THROW(writeFileAtomically(dir / "pipe", "text"), FileOutputError);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));

  // A device node of its own, like /dev/full, so that a failure cannot harm the real one.
  if (::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "no permission to make a device node here";
  try {
    writeFileAtomically(dir / "full", "text");
    ADD_FAILURE() << "a device was written";
  } catch (const FileOutputError& e) {
    EXPECT_NE(std::string(e.what()).find("device"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::is_character_file(fs::symlink_status(dir / "full")));
  EXPECT_EQ(names(), (std::vector<std::string>{"full", "pipe"}));
}

TEST_F(FileOutputTest, SymbolicLinkIsFollowedAndStaysALink) {
  fs::create_directory(dir / "real");
  writeText(dir / "real" / "data.csv", "old");
  fs::create_symlink(dir / "real" / "data.csv", dir / "link.csv");
  // The target is relative and is resolved from the folder that holds the link, not from the
  // working directory. The write therefore has to pass two links: chain.csv, link.csv, then
  // real/data.csv.
  fs::create_symlink("link.csv", dir / "chain.csv");

  writeFileAtomically(dir / "chain.csv", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "chain.csv"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(fileText(dir / "real" / "data.csv"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"chain.csv", "link.csv", "real"}));
  // names() shows only the folder "real" itself, so a temporary file left beside the final target
  // would be noticed only here.
  std::vector<std::string> inReal;
  for (const auto& e : fs::directory_iterator(dir / "real")) inReal.push_back(e.path().filename().string());
  EXPECT_EQ(inReal, std::vector<std::string>{"data.csv"});
}

TEST_F(FileOutputTest, LinkThatLeadsNowhereOrToAFifoIsRefused) {
  fs::create_symlink(dir / "missing.csv", dir / "dangling.csv");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  fs::create_symlink(dir / "pipe", dir / "to-pipe.csv");
  for (const char* name : {"dangling.csv", "to-pipe.csv"}) {
    EXPECT_THROW(writeFileAtomically(dir / name, "text"), FileOutputError) << name;
    EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling.csv", "pipe", "to-pipe.csv"}));
}

TEST_F(FileOutputTest, WriteErrorIsAnErrorAndKeepsTheOldFile) {
  writeText(dir / "out.csv", "old text");
  // A file size limit makes write() fail part way, as a full disk does.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  // Going over the size limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, write() returns an error instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards. The 4096 bytes written below are far over 16.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool failed = false;
  try {
    writeFileAtomically(dir / "out.csv", std::string(4096, 'x'));
  } catch (const FileOutputError&) {
    // The outcome is only noted here and checked once the limit is restored, because the limit
    // holds for every file the process writes, not just this one.
    failed = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_TRUE(failed);
  EXPECT_EQ(fileText(dir / "out.csv"), "old text");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(FileOutputTest, AFileWrittenInPiecesReplacesTheOldOneOnlyWhenCommitted) {
  writeText(dir / "out.csv", "old text");
  {
    AtomicFile out(dir / "out.csv");
    out.write("first ");
    out.write("second");
    EXPECT_EQ(fileText(dir / "out.csv"), "old text");
    // Dropped without a commit, as when the export fails half way.
  }
  EXPECT_EQ(fileText(dir / "out.csv"), "old text");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});

  AtomicFile out(dir / "out.csv");
  out.write("first ");
  out.write("second");
  out.commit();
  EXPECT_EQ(fileText(dir / "out.csv"), "first second");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
  // A commit ends the object's use: a later write throws and does not reach the file already in
  // place.
  EXPECT_THROW(out.write("late"), FileOutputError);
}

}  // namespace
}  // namespace brellow
