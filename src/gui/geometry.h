// Value types shared by the toolkit: positions and sizes in device-independent units,
// and 8-bit colours.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gui {

struct Position {
  float x = 0;
  float y = 0;

  Position operator+(Position o) const { return {x + o.x, y + o.y}; }
  Position operator-(Position o) const { return {x - o.x, y - o.y}; }
  bool operator==(const Position&) const = default;
};

struct Size {
  float width = 0;
  float height = 0;

  Size Max(Size o) const { return {std::max(width, o.width), std::max(height, o.height)}; }
  Size Min(Size o) const { return {std::min(width, o.width), std::min(height, o.height)}; }
  Size Add(Size o) const { return {width + o.width, height + o.height}; }
  Size Subtract(Size o) const { return {width - o.width, height - o.height}; }
  bool operator==(const Size&) const = default;
};

// Non-premultiplied red, green, blue and alpha.
struct Color {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  // Opaque colour from 0xRRGGBB.
  static constexpr Color Hex(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            255};
  }
  static constexpr Color Transparent() { return {}; }
  Color WithAlpha(std::uint8_t alpha) const { return {r, g, b, alpha}; }
  bool operator==(const Color&) const = default;
};

// `over` drawn on top of `under` (source-over), for hover and pressed looks.
Color Blend(Color under, Color over);

struct Rect {
  Position pos;
  Size size;

  bool Contains(Position p) const {
    return p.x >= pos.x && p.y >= pos.y && p.x < pos.x + size.width && p.y < pos.y + size.height;
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace gui

#include <ostream>

namespace gui {
// For test failure messages.
inline std::ostream& operator<<(std::ostream& os, Size s) { return os << s.width << "x" << s.height; }
inline std::ostream& operator<<(std::ostream& os, Position p) { return os << "(" << p.x << "," << p.y << ")"; }
}  // namespace gui
