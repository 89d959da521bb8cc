// The support log: in the cache folder its UTF-8 text names (a user named beyond ASCII
// included), a file that later starts append to, and standard error when the folder
// cannot be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A stage text with a line break of its own cannot end its entry or fake the next one.
TEST_F(SupportLogTest, AnEntryWithALineBreakStaysOneLineInTheFile) {
  {
    auto log = supportLog::Open(base::PathToUTF8(cache));
    ASSERT_TRUE(log);
    base::Logf("stage: {}", "Writing to USB\n2024/01/01 00:00:00 result: faked");
    base::Logf("stage: {}", "Ready");
  }
  std::istringstream lines(fileText(cache / "tarlume-usb-creator" / "support.log"));
  std::vector<std::string> entries;
  for (std::string line; std::getline(lines, line);) entries.push_back(line.substr(base::LogTimestamp().size()));
  EXPECT_EQ(entries, (std::vector<std::string>{" stage: Writing to USB\\x0A2024/01/01 00:00:00 result: faked",
                                               " stage: Ready"}));
}

TEST_F(SupportLogTest, NothingWhenTheFolderCannotBeMade) {
  std::ofstream(root / "plain-file") << "x";
  EXPECT_FALSE(supportLog::Open(base::PathToUTF8(root / "plain-file")));
}

}  // namespace
}  // namespace ui
