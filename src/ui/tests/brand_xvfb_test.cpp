// Draws the brand demo in a real window under Xvfb and checks both screenshots.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stb_image.h>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;

  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  bool is(int x, int y, std::uint32_t rgb, int slack = 6) const {
    const unsigned char* p = at(x, y);
    return std::abs(p[0] - static_cast<int>(rgb >> 16)) <= slack &&
           std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= slack &&
           std::abs(p[2] - static_cast<int>(rgb & 0xFF)) <= slack;
  }
  // Pixels of about this colour from column fromX on.
  std::size_t count(std::uint32_t rgb, int fromX = 0) const {
    std::size_t n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = fromX; x < width; ++x) n += is(x, y, rgb, 2);
    return n;
  }
};

Picture load(const std::filesystem::path& path) {
  Picture p;
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 4);
  if (!data) return p;
  p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 4);
  stbi_image_free(data);
  return p;
}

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

  Picture d = load(dark), l = load(light);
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
