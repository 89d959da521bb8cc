// The process facade of a build without Windows follows TARLUME_SIMULATED_WINDOWS.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "win32/api.h"

namespace win32 {
namespace {

TEST(Current, AnswersFromTheDescribedMachine) {
  auto file = std::filesystem::temp_directory_path() / ("tarlume-current-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file) << R"({"windows_dir": "D:\\Win", "volumes": [{"guid": "{v}", "extents": [{"disk": 0}]}],
                           "disks": [{"number": 0, "bus": "nvme"}]})";
  ASSERT_EQ(::setenv("TARLUME_SIMULATED_WINDOWS", file.c_str(), 1), 0);
  std::u16string folder(64, u'\0');
  Dword length = 0;
  ASSERT_TRUE(Current().GetWindowsDirectoryW(folder, &length));
  EXPECT_EQ(base::UTF16ToUTF8(folder.substr(0, length)), "D:\\Win");
  std::filesystem::remove(file);
  // Every later call reports the missing description instead of a machine.
  auto st = Current().GetWindowsDirectoryW(folder, &length);
  ASSERT_FALSE(st);
  EXPECT_EQ(Failure(Current(), "GetWindowsDirectoryW", st).message(),
            "simulated Windows machine: cannot read " + file.string());
}

}  // namespace
}  // namespace win32
