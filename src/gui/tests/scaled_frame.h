// Shared by the content-scale tests: a saved frame's size and the bounding box of what
// was drawn on its background, and the expectations for a frame drawn at 1.5 against one
// drawn at 1.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" {
#include "stb_image.h"
}

namespace gui::testing {

struct Frame {
  int width = 0;
  int height = 0;
  int inkWidth = 0;
  int inkHeight = 0;
};

// The background is the bottom-right pixel; ink is what differs from it clearly.
inline Frame LoadFrame(const std::string& png) {
  Frame frame;
  int n = 0;
  unsigned char* pixels = stbi_load(png.c_str(), &frame.width, &frame.height, &n, 4);
  if (!pixels) return frame;
  auto at = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * frame.width + x) * 4; };
  const unsigned char* background = at(frame.width - 1, frame.height - 1);
  int left = frame.width, right = -1, top = frame.height, bottom = -1;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const unsigned char* p = at(x, y);
      int diff =
          std::max({std::abs(p[0] - background[0]), std::abs(p[1] - background[1]), std::abs(p[2] - background[2])});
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

// The probe's window is 850 by 620 units holding one heading.
inline void ExpectScaledByHalf(const Frame& normal, const Frame& large) {
  ASSERT_EQ(normal.width, 850);
  ASSERT_EQ(normal.height, 620);
  EXPECT_EQ(large.width, 1275);
  EXPECT_EQ(large.height, 930);
  ASSERT_GT(normal.inkHeight, 10) << "no text drawn";
  // Glyph edges round to whole pixels: allow a pixel or two either way.
  EXPECT_NEAR(large.inkWidth, normal.inkWidth * 1.5, 3.0);
  EXPECT_NEAR(large.inkHeight, normal.inkHeight * 1.5, 3.0);
}

}  // namespace gui::testing
