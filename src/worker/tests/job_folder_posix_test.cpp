// The job folder's permission bits and link-safe removal (Windows uses an access list).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "worker/platform.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

// The folder name starts with the expected prefix, the folder has mode 0700 and the job file 0600.
TEST(JobFolder, OwnerOnly) {
  auto dir = MakeJobFolder();
  ASSERT_TRUE(dir);
  EXPECT_EQ(fs::path(*dir).filename().string().rfind("tarlume-worker-", 0), 0u);
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  std::string job = JobFilePath(*dir);
  EXPECT_EQ(job, *dir + "/request.json");
  ASSERT_FALSE(WriteJobFile(job, "{}"));
  EXPECT_EQ(fs::status(job).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A second write to an existing job file fails, so a job is never replaced after it is written.
  EXPECT_TRUE(WriteJobFile(job, "{}"));  // written once, never rewritten
  ASSERT_FALSE(RemoveJobFolder(*dir));
  EXPECT_FALSE(fs::exists(*dir));
}

// Links inside the folder are removed as links: the file they point to outside the folder
// survives, while real subfolders and their files are removed.
TEST(JobFolder, RemovalDoesNotFollowLinks) {
  auto outside = *MakeJobFolder();
  std::ofstream(outside + "/keep") << "x";
  auto dir = *MakeJobFolder();
  fs::create_directory_symlink(outside, dir + "/link");
  fs::create_symlink(outside + "/keep", dir + "/file-link");
  fs::create_directory(dir + "/sub");
  std::ofstream(dir + "/sub/file") << "y";
  ASSERT_FALSE(RemoveJobFolder(dir));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(outside + "/keep"));
  ASSERT_FALSE(RemoveJobFolder(outside));
}

}  // namespace
}  // namespace worker
