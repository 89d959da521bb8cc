/*
 * Holds the brand's colours, sizes and icon drawings as constant tables and turns them into what
 * the toolkit needs. Lookups by name return none for names the brand leaves to the toolkit. The
 * SVG builders produce text for the icons, the white logo and the panel. replaceAll is the shared
 * text rewrite behind outlineSvg and whiteLogo.
 */
#include "ui/brand_data.h"

#include <fmt/format.h>

namespace ui {
namespace {

struct PaletteEntry {
  std::string_view name;
  std::uint32_t dark;
  std::uint32_t light;
};

// Each name has a dark and a light 24-bit RGB value. Lookups scan in order and stop at the first
// entry with that name, so a later duplicate would never be reached.
constexpr PaletteEntry kPalette[] = {
    {"tarlumeAccent", 0x53CCE6, 0x006B80},
    {"primary", 0x53CCE6, 0x00002E},
    {"foregroundOnPrimary", 0x00002E, 0xFFFFFF},
    {"foreground", 0xF5F7FB, 0x00002E},
    {"background", 0x171B29, 0xFFFFFF},
    {"menuBackground", 0x171B29, 0xFFFFFF},
    {"overlayBackground", 0x171B29, 0xFFFFFF},
    {"button", 0x202535, 0xF5F7FA},
    {"disabledButton", 0x202535, 0xF5F7FA},
    {"inputBackground", 0x202535, 0xF5F7FA},
    {"disabled", 0xB2BBCC, 0x57576D},
    {"placeholder", 0xB2BBCC, 0x57576D},
    {"separator", 0x363D50, 0xDCE1E8},
    {"inputBorder", 0x363D50, 0xDCE1E8},
    {"focus", 0x213541, 0xEDF7FA},
    {"selection", 0x213541, 0xEDF7FA},
    {"error", 0xFFABB6, 0x9D3748},
    {"success", 0x53CCE6, 0x53CCE6},
};

struct SizeEntry {
  std::string_view name;
  float value;
};

constexpr SizeEntry kSizes[] = {
    {"text", 14}, {"padding", 4}, {"headingText", 25}, {"inputRadius", 10}, {"innerPadding", 8}, {"selectionRadius", 8},
};

const std::array<OutlineIcon, 8> kOutlineIcons = {{
    {"shield.svg",
     "<path d=\"M12 3l7 3v5c0 4.5-3 7.7-7 10-4-2.3-7-5.5-7-10V6l7-3Z\"/>"
     "<path d=\"m8.5 11.5 2.5 2.5 4.5-5\"/>",
     ""},
    {"image.svg", "<path d=\"M7 3h7l4 4v14H7zM14 3v5h4M10 13h5M10 17h5\"/>", ""},
    {"check.svg", "<path d=\"m5 12 4.5 4.5L19 7\"/>", ""},
    {"refresh.svg", "<path d=\"M20 7v5h-5M4 17v-5h5M19 11a7 7 0 0 0-12-5L4 9M5 13a7 7 0 0 0 12 5l3-3\"/>", ""},
    {"alert.svg", "<path d=\"m12 3 10 17H2L12 3ZM12 9v4M12 16v.1\"/>", "error"},
    {"chevron-down.svg", "<path d=\"m6 9 6 6 6-6\"/>", ""},
    {"usb.svg",
     "<rect x=\"6.5\" y=\"9\" width=\"11\" height=\"12\" rx=\"2.5\"/>"
     "<path d=\"M9 9V3h6v6M11 5v1M13 5v1M10 17h4\"/>",
     ""},
    {"success.svg", "<circle cx=\"12\" cy=\"12\" r=\"9\" fill=\"none\"/><path d=\"m7.5 12 3 3 6-6\"/>", ""},
}};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes just past the inserted text, so a replacement that contains the searched
  // text is not rewritten again. For example, "<path " becomes "<path fill="none" " once rather
  // than endlessly.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<std::uint32_t> brandPalette(std::string_view name, bool dark) {
  for (const auto& entry : kPalette) {
    if (entry.name == name) return dark ? entry.dark : entry.light;
  }
  return std::nullopt;
}

std::optional<float> brandSize(std::string_view name) {
  for (const auto& entry : kSizes) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

const std::array<OutlineIcon, 8>& outlineIcons() { return kOutlineIcons; }

std::string outlineSvg(std::string_view paths, std::uint32_t rgb) {
  std::string body(paths);
  // Only tags spelled "<path " or "<rect " with the trailing space are rewritten. Other elements,
  // such as the circle in success.svg, keep what they already carry.
  replaceAll(body, "<path ", "<path fill=\"none\" ");
  replaceAll(body, "<rect ", "<rect fill=\"none\" ");
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" "
      "stroke=\"#{:02x}{:02x}{:02x}\" stroke-width=\"1.7\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\">{}</g></svg>",
      (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, body);
}

std::string whiteLogo(std::string_view logo) {
  std::string text(logo);
  // Matching is case-sensitive, so a lower-case spelling in the logo is left as it is.
  replaceAll(text, "#00002E", "#ffffff");
  return text;
}

std::string_view brandPanelSvg() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"252\" height=\"580\" viewBox=\"0 0 252 580\">"
         "<rect width=\"252\" height=\"580\" fill=\"#00002e\"/>"
         "<ellipse cx=\"303\" cy=\"576\" rx=\"105\" ry=\"135\" transform=\"rotate(-28 303 576)\" "
         "fill=\"none\" stroke=\"#53cce6\" stroke-width=\"36\"/></svg>";
}

}  // namespace ui
