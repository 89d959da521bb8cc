// The folders window mode starts from, under a user profile named beyond ASCII: the Windows
// lane runs this in a Wine prefix made for such a user and names the user in
// TARLUME_TEST_PROFILE_NAME.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/path.h"
#include "base/process_text.h"
#include "release/folders.h"

namespace ui {
namespace {

TEST(SupportLogProfile, CacheAndTemporaryFoldersLieUnderTheUsersName) {
  auto name = base::GetEnv("TARLUME_TEST_PROFILE_NAME");
  if (!name) GTEST_SKIP() << "TARLUME_TEST_PROFILE_NAME names no profile to check";
  auto cacheDir = release::folders::UserCacheDir();
  ASSERT_TRUE(cacheDir) << cacheDir.error().message();
  EXPECT_NE(cacheDir->find(*name), std::string::npos) << *cacheDir;
  EXPECT_TRUE(std::filesystem::is_directory(base::PathFromUTF8(*cacheDir))) << *cacheDir;
  std::string temp = base::PathToUTF8(std::filesystem::temp_directory_path());
  EXPECT_NE(temp.find(*name), std::string::npos) << temp;
}

}  // namespace
}  // namespace ui
