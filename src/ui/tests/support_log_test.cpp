// The support log: in the cache folder its UTF-8 text names (a user named beyond ASCII
// included), a file that later starts append to, and standard error when the folder
// cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "ui/support_log.h"
#include "ui/tests/support_log_fixture.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(SupportLogTest, AppendsInTheNamedFolderAcrossStarts) {
  {
    auto log = supportLog::Open(base::PathToUTF8(cache));
    ASSERT_TRUE(log);
    base::Log("first start");
  }
  base::Log("after the window closed");  // back on standard error
  {
    auto log = supportLog::Open(base::PathToUTF8(cache));
    ASSERT_TRUE(log);
    base::Log("second start");
  }
  std::string text = fileText(cache / "tarlume-usb-creator" / "support.log");
  EXPECT_NE(text.find(" first start\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" second start\n"), std::string::npos) << text;
  EXPECT_LT(text.find("first start"), text.find("second start"));
  EXPECT_EQ(text.find("after the window closed"), std::string::npos);
  // Only the named folder was made: a name read in another code page would add a second.
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(root)) made.push_back(base::PathToUTF8(e.path().filename()));
  EXPECT_EQ(made, std::vector<std::string>{kUserName});
}

TEST_F(SupportLogTest, NothingWhenTheFolderCannotBeMade) {
  std::ofstream(root / "plain-file") << "x";
  EXPECT_FALSE(supportLog::Open(base::PathToUTF8(root / "plain-file")));
}

}  // namespace
}  // namespace ui
