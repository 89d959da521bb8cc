// The support log: private folders, an owner-only file that later starts append to, and
// standard error when the folder cannot be made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "ui/support_log.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(SupportLog, PrivateFoldersOwnerOnlyFileAndAppendingStarts) {
  fs::path root = fs::temp_directory_path() / ("tarlume-support-log-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  fs::path cache = root / "missing" / "cache";
  fs::path file = cache / "tarlume-usb-creator" / "support.log";
  {
    auto log = supportLog::Open(cache.string());
    ASSERT_TRUE(log);
    base::Log("first start");
  }
  base::Log("after the window closed");  // back on standard error
  {
    auto log = supportLog::Open(cache.string());
    ASSERT_TRUE(log);
    base::Log("second start");
  }
  EXPECT_EQ(modeOf(root / "missing"), 0700u);
  EXPECT_EQ(modeOf(cache), 0700u);
  EXPECT_EQ(modeOf(cache / "tarlume-usb-creator"), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  std::string text = fileText(file);
  EXPECT_NE(text.find(" first start\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" second start\n"), std::string::npos) << text;
  EXPECT_LT(text.find("first start"), text.find("second start"));
  EXPECT_EQ(text.find("after the window closed"), std::string::npos);
  fs::remove_all(root);
}

TEST(SupportLog, NothingWhenTheFolderCannotBeMade) {
  fs::path root = fs::temp_directory_path() / ("tarlume-support-log-file-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "plain-file") << "x";
  EXPECT_FALSE(supportLog::Open((root / "plain-file").string()));
  fs::remove_all(root);
}

}  // namespace
}  // namespace ui
