// The worker reads the image only from a local regular file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "worker/image.h"
#include "worker/platform.h"

namespace worker {
namespace {

TEST(LocalImage, OnlyRegularFiles) {
  auto dir = *MakeJobFolder();
  std::ofstream(dir + "/image.iso") << "iso";
  ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir + "/image.iso", dir + "/link.iso");
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {dir + "/image.iso", true}, {dir + "/link.iso", true},  // a link to a regular file opens that file
      {dir + "/pipe", false},     {dir, false},
      {"/dev/null", false},       {dir + "/missing.iso", false},
  };
  for (const Case& c : cases) {
    auto image = OpenLocalImage(c.path);
    EXPECT_EQ(image.has_value(), c.ok) << c.path;
  }
  EXPECT_TRUE(base::Is(OpenLocalImage(dir + "/pipe").error(), ErrImageNotLocalFile));
  ASSERT_FALSE(RemoveJobFolder(dir));
}

}  // namespace
}  // namespace worker
