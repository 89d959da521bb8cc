// Opens the demo window (every widget, layout and pop-up kind) on a real X server with
// Mesa's software OpenGL, saves the first frame and checks that something was drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

extern "C" {
#include "stb_image.h"
}

namespace {

TEST(XvfbSmokeTest, DemoWindowDrawsItsFirstFrame) {
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-gui-smoke-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto png = dir / "demo.png";
  std::string command = std::string("xvfb-run -a -s \"-screen 0 1280x800x24\" '") + TARLUME_GUI_DEMO +
                        "' --screenshot '" + png.string() + "'";
  int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;

  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(png.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(pixels, nullptr) << "no screenshot at " << png;
  // The demo's content area is 900 by 640; its menu bar sits above it.
  EXPECT_EQ(w, 900);
  EXPECT_GT(h, 640);
  EXPECT_LT(h, 640 + 60);
  std::set<unsigned> colours;
  // Rows in the top, middle and bottom thirds each hold more than one colour.
  int busyBands = 0;
  for (int band = 0; band < 3; ++band) {
    std::set<unsigned> inBand;
    for (int y = band * h / 3; y < (band + 1) * h / 3; y += 3) {
      for (int x = 0; x < w; x += 3) {
        const unsigned char* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
        unsigned c = (p[0] << 16) | (p[1] << 8) | p[2];
        inBand.insert(c);
        colours.insert(c);
      }
    }
    if (inBand.size() > 4) ++busyBands;
  }
  stbi_image_free(pixels);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(busyBands, 3);
  EXPECT_GT(colours.size(), 50u) << "the window looks uniform";
}

}  // namespace
