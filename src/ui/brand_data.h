// The brand's palette, sizes and SVG artwork as plain data. Nothing here needs the
// window toolkit, so the tables can be checked (and used) in every build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

inline constexpr std::uint32_t kBrandAccent = 0x53CCE6;
inline constexpr std::uint32_t kBrandNavy = 0x00002E;
// The theme colour name the brand adds to the toolkit's names.
inline constexpr std::string_view kAccentColorName = "tarlumeAccent";

// The brand palette's 24-bit colour for a colour name, or none when the toolkit's
// default theme answers that name. dark picks the dark column.
std::optional<std::uint32_t> brandPalette(std::string_view name, bool dark);

// The brand's size for a size name, or none when the toolkit default answers it.
std::optional<float> brandSize(std::string_view name);

// One outline icon: resource name, SVG element fragments, stroke colour name
// (empty means the accent).
struct OutlineIcon {
  std::string_view name;
  std::string_view paths;
  std::string_view colorName;
};

// The eight outline icons, in a fixed order.
const std::array<OutlineIcon, 8>& outlineIcons();

// The full SVG document of an outline icon: the fragments with fill="none" added to
// every path and rect element, stroked in rgb inside the 24 by 24 template.
std::string outlineSvg(std::string_view paths, std::uint32_t rgb);

// The logo with every "#00002E" (exactly that spelling) written as "#ffffff".
std::string whiteLogo(std::string_view logo);

// The brand rail's background picture.
std::string_view brandPanelSvg();

}  // namespace ui
