// Draws the brand demo in a real window under Xvfb and checks both screenshots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/tests/picture.h"

namespace {

using ui::testing::LoadPicture;
using ui::testing::Picture;

TEST(BrandDemo, DrawsBothVariantsUnderXvfb) {
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-brand-demo-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto dark = dir / "dark.png", light = dir / "light.png";
  std::string command = std::string("xvfb-run -a -s \"-screen 0 1280x800x24\" '") + TARLUME_BRAND_DEMO + "' '" +
                        dark.string() + "' '" + light.string() + "'";
  // xvfb-run -a can lose a race for a display number with a parallel test: try again.
  int status = -1;
  for (int attempt = 0; attempt < 3 && status != 0; ++attempt) status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;

  Picture d = LoadPicture(dark), l = LoadPicture(light);
  ASSERT_EQ(d.width, 850);
  ASSERT_EQ(d.height, 620);
  ASSERT_EQ(l.width, 850);
  ASSERT_EQ(l.height, 620);

  // The rail is navy in both variants, with the accent ellipse near its foot.
  EXPECT_TRUE(d.is(10, 300, 0x00002E));
  EXPECT_TRUE(l.is(10, 300, 0x00002E));
  EXPECT_GT(d.count(0x53CCE6), 500u);
  EXPECT_GT(l.count(0x53CCE6), 500u);
  // The panel background follows the variant.
  EXPECT_TRUE(d.is(840, 610, 0x171B29));
  EXPECT_TRUE(l.is(840, 610, 0xFFFFFF));
  // The panel right of the rail draws tiles (selection and input fills) and text.
  const int panel = 252;
  EXPECT_GT(d.count(0x213541, panel) + d.count(0x202535, panel), 5000u);
  EXPECT_GT(d.count(0xF5F7FB, panel), 200u);
  EXPECT_GT(l.count(0xEDF7FA, panel) + l.count(0xF5F7FA, panel), 5000u);
  EXPECT_GT(l.count(0x00002E, panel), 200u);
  std::filesystem::remove_all(dir);
}

}  // namespace
