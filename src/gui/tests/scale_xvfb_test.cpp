// The monitor's content scale, on a real X server: at 1.5 (Xft.dpi 144) the window's
// framebuffer and the text drawn in it are half as large again as at 1 (Xft.dpi 96),
// while the layout keeps the same units.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gui/tests/scaled_frame.h"

namespace gui::testing {
namespace {

Frame Shoot(const std::filesystem::path& dir, int dpi) {
  auto png = dir / ("probe-" + std::to_string(dpi) + ".png");
  std::string command = std::string("xvfb-run -a -s \"-screen 0 1600x1200x24\" '") + TARLUME_SCALE_PROBE + "' --dpi " +
                        std::to_string(dpi) + " --screenshot '" + png.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return LoadFrame(png.string());
}

TEST(ScaleXvfbTest, FramebufferAndTextFollowTheContentScale) {
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-gui-scale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Frame normal = Shoot(dir, 96);
  Frame large = Shoot(dir, 144);
  std::filesystem::remove_all(dir);
  ExpectScaledByHalf(normal, large);
}

}  // namespace
}  // namespace gui::testing
