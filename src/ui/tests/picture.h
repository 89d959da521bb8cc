// A PNG the window tests wrote, read back as RGBA pixels for checking colours.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include <stb_image.h>

namespace ui::testing {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;

  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  std::uint32_t rgb(int x, int y) const {
    const unsigned char* p = at(x, y);
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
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
  // Distinct colours from column fromX on.
  std::size_t colours(int fromX) const {
    std::set<std::uint32_t> seen;
    for (int y = 0; y < height; ++y)
      for (int x = fromX; x < width; ++x) seen.insert(rgb(x, y));
    return seen.size();
  }
};

// An empty picture when the file cannot be read.
inline Picture LoadPicture(const std::filesystem::path& path) {
  Picture p;
  int channels = 0;
  unsigned char* data = stbi_load(path.string().c_str(), &p.width, &p.height, &channels, 4);
  if (!data) return p;
  p.rgba.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 4);
  stbi_image_free(data);
  return p;
}

}  // namespace ui::testing
