// The monitor's content scale, on a real X server: at 1.5 (Xft.dpi 144) the window's
// framebuffer and the text drawn in it are half as large again as at 1 (Xft.dpi 96),
// while the layout keeps the same units.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" {
#include "stb_image.h"
}

namespace {

struct Frame {
  int width = 0;
  int height = 0;
  int inkWidth = 0;  // bounding box of what differs from the background
  int inkHeight = 0;
};

Frame Shoot(const std::filesystem::path& dir, int dpi) {
  auto png = dir / ("probe-" + std::to_string(dpi) + ".png");
  std::string command = std::string("xvfb-run -a -s \"-screen 0 1600x1200x24\" '") + TARLUME_SCALE_PROBE +
                        "' --xft-dpi " + std::to_string(dpi) + " --screenshot '" + png.string() + "'";
  Frame frame;
  if (std::system(command.c_str()) != 0) return frame;
  int n = 0;
  unsigned char* pixels = stbi_load(png.string().c_str(), &frame.width, &frame.height, &n, 4);
  if (!pixels) return frame;
  auto at = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * frame.width + x) * 4; };
  const unsigned char* background = at(frame.width - 1, frame.height - 1);
  int left = frame.width, right = -1, top = frame.height, bottom = -1;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const unsigned char* p = at(x, y);
      int diff = std::max({std::abs(p[0] - background[0]), std::abs(p[1] - background[1]), std::abs(p[2] - background[2])});
      if (diff > 64) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  stbi_image_free(pixels);
  if (right >= left) {
    frame.inkWidth = right - left + 1;
    frame.inkHeight = bottom - top + 1;
  }
  return frame;
}

TEST(ScaleXvfbTest, FramebufferAndTextFollowTheContentScale) {
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-gui-scale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Frame normal = Shoot(dir, 96);
  Frame large = Shoot(dir, 144);
  std::filesystem::remove_all(dir);

  ASSERT_EQ(normal.width, 850);
  ASSERT_EQ(normal.height, 620);
  EXPECT_EQ(large.width, 1275);
  EXPECT_EQ(large.height, 930);
  ASSERT_GT(normal.inkHeight, 10) << "no text drawn";
  // Glyph edges round to whole pixels: allow a pixel or two either way.
  EXPECT_NEAR(large.inkWidth, normal.inkWidth * 1.5, 3.0);
  EXPECT_NEAR(large.inkHeight, normal.inkHeight * 1.5, 3.0);
}

}  // namespace
