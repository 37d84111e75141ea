/*
 * Checks the two steps that give the program its data folder. resolveDataFolder only picks a path,
 * from the option first and then from three environment variables, so its tests pin those
 * variables. prepareDataFolder then creates the folder on disk and refuses one it cannot use. Both
 * report failure as DataFolderError, and the last test also fixes the form of that message.
 */
#include "platform/data_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using ::testing::HasSubstr;

TEST(DataFolderTest, ResolutionOrder) {
  struct Case {
    const char* name;
    std::optional<std::filesystem::path> option;
    std::optional<std::string> brellowData, xdgDataHome, home;
    std::filesystem::path expected;
  };
  // An option or BRELLOW_DATA names the folder itself, while XDG_DATA_HOME and HOME name a parent:
  // /xdg becomes /xdg/brellow.
  const std::vector<Case> cases = {
      {"option first", "/opt/d", "/env/d", "/xdg", "/home/u", "/opt/d"},
      {"then BRELLOW_DATA", std::nullopt, "/env/d", "/xdg", "/home/u", "/env/d"},
      {"then XDG_DATA_HOME", std::nullopt, std::nullopt, "/xdg", "/home/u", "/xdg/brellow"},
      {"then HOME", std::nullopt, std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/brellow"},
      {"empty values count as unset", std::filesystem::path(), "", "", "/home/u", "/home/u/.local/share/brellow"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, std::nullopt, "rel/xdg", "/home/u",
       "/home/u/.local/share/brellow"},
      {"relative option kept as given", "here", std::nullopt, std::nullopt, "/home/u", "here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The three variables are pinned in each round, nullopt meaning unset, so values from the
    // developer's own shell cannot decide a case.
    test::ScopedEnv data("BRELLOW_DATA", c.brellowData);
    test::ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(resolveDataFolder(c.option), c.expected);
  }
}

TEST(DataFolderTest, NoHomeAndNothingElseIsAnError) {
  test::ScopedEnv data("BRELLOW_DATA", std::nullopt);
  test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv home("HOME", std::nullopt);
  EXPECT_THROW(resolveDataFolder(std::nullopt), DataFolderError);
}

TEST(DataFolderTest, PrepareCreatesParentsAndAnswersAnAbsolutePath) {
  test::TempDir scratch;
  std::filesystem::path nested = scratch.path() / "a" / "b" / "brellow";
  std::filesystem::path prepared = prepareDataFolder(nested);
  EXPECT_EQ(prepared, nested);
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_TRUE(std::filesystem::is_empty(nested)) << "the write probe must be cleaned up";
  EXPECT_EQ(prepareDataFolder(nested), nested) << "an existing folder is fine";
}

TEST(DataFolderTest, UnusableFoldersAreOneLineErrorsNamingThePath) {
  test::TempDir scratch;
  std::filesystem::path file = scratch.path() / "plain-file";
  // The unnamed stream closes at the end of this statement, so the file is on disk before the
  // cases use it.
  std::ofstream(file) << "x";
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {file / "below-a-file", (file / "below-a-file").string()},
      {file, "it is not a folder"},
      // Not writable even for root.
      {"/proc", "it is not writable"},
  };
  for (const auto& [folder, message] : cases) {
    SCOPED_TRACE(folder.string());
    // EXPECT_THROW alone would not show the message, so the call is caught by hand and a normal
    // return is reported as a failure.
    try {
      prepareDataFolder(folder);
      ADD_FAILURE() << "accepted";
    } catch (const DataFolderError& e) {
      std::string what = e.what();
      EXPECT_THAT(what, HasSubstr("cannot use data folder " + folder.string()));
      EXPECT_THAT(what, HasSubstr(message));
      EXPECT_EQ(what.find('\n'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace brellow
