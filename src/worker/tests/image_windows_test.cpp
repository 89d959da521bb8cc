// The worker reads the image only from a local regular file named by a full "X:\" path.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "worker/image.h"
#include "worker/platform.h"

namespace worker {
namespace {

// Only a plain drive-letter path to a regular file opens; data streams, relative and
// drive-relative paths, root-relative, UNC, long-path and device prefixes, raw disks, pipes and
// device names such as CON are all refused.
TEST(LocalImage, OnlyLocalRegularFilesByTheirFullPath) {
  auto folder = MakeJobFolder();
  ASSERT_TRUE(folder) << folder.error().message();
  const std::string dir = *folder;
  const std::string image = dir + "\\image.iso";
  std::ofstream(image, std::ios::binary) << "iso";
  // The cases below build their paths from the folder's "X:\" form, so it must have one.
  ASSERT_EQ(dir.substr(1, 2), ":\\") << dir;
  // Forward slashes in an otherwise full path are accepted.
  std::string forward = image;
  for (char& c : forward) {
    if (c == '\\') c = '/';
  }
  // dir.substr(3) drops the drive letter, colon and backslash, leaving the path below the root.
  const std::string tail = dir.substr(3) + "\\image.iso";  // the path below the drive root
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  } cases[] = {
      {"full path", image, true},
      {"forward slashes", forward, true},
      {"folder", dir, false},
      {"missing file", dir + "\\missing.iso", false},
      {"alternate data stream", image + ":hidden", false},
      {"default data stream by name", image + "::$DATA", false},
      {"relative", "image.iso", false},
      {"relative to the drive's current folder", dir.substr(0, 2) + tail, false},
      {"rooted without a drive", "\\" + tail, false},
      {"UNC", "\\\\localhost\\" + dir.substr(0, 1) + "$\\" + tail, false},
      {"long path prefix", "\\\\?\\" + image, false},
      {"device path", "\\\\.\\" + image, false},
      {"raw disk", "\\\\.\\PhysicalDrive0", false},
      {"pipe", "\\\\.\\pipe\\tarlume", false},
      {"console device", "CON", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = OpenLocalImage(c.path);
    EXPECT_EQ(opened.has_value(), c.ok) << c.path;
  }
  // Refusals carry ErrImageNotLocalFile, checked here for the long-path prefix.
  EXPECT_TRUE(base::Is(OpenLocalImage("\\\\?\\" + image).error(), ErrImageNotLocalFile));
  ASSERT_FALSE(RemoveJobFolder(dir));
}

}  // namespace
}  // namespace worker
