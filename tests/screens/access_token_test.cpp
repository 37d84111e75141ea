/*
 * Checks that an access token is made once per folder, kept in a file, and not replaced when that
 * file holds something else.
 */
#include "screens/access_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace brellow::web {
namespace {

TEST(AccessTokenTest, MadeOnceReadableByTheOwnerOnlyThenKept) {
  test::TempDir dir;
  AccessToken first = loadOrCreateAccessToken(dir.path());
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.value.size(), 64u);  // 32 bytes
  struct stat st {};
  ASSERT_EQ(::stat((dir / std::string(kAccessTokenFile)).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  AccessToken again = loadOrCreateAccessToken(dir.path());
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.value, first.value);

  test::TempDir other;
  EXPECT_NE(loadOrCreateAccessToken(other.path()).value, first.value);
}

// Unusable content must raise an error, and the text must remain in the file afterwards.
TEST(AccessTokenTest, AFileThatIsNoTokenIsAnErrorAndStays) {
  test::TempDir dir;
  std::ofstream(dir / std::string(kAccessTokenFile)) << "hunter2\n";
  EXPECT_THROW(loadOrCreateAccessToken(dir.path()), std::runtime_error);
  std::ifstream in(dir / std::string(kAccessTokenFile));
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "hunter2");
}

}  // namespace
}  // namespace brellow::web
