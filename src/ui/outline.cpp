/*
 * outlineResource rebuilds its SVG on every Content call from stored path data and a theme colour
 * looked up at that moment, packed as 0xRRGGBB. outlineIcon serves icons from the outlineIcons
 * list: one shared resource per name, built on the first call, except "success.svg", which gets a
 * new resource on every call.
 */
#include "ui/outline.h"

#include <map>

#include "gui/theme.h"
#include "ui/theme.h"
#include "ui/brand_data.h"

namespace ui {

std::string outlineResource::Content() const {
  std::string name = colorName_.empty() ? std::string(kAccentColorName) : colorName_;
  gui::Color c = appColor(name);
  // r 0x12, g 0x34, b 0x56 pack to 0x123456.
  return outlineSvg(paths_, (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b);
}

std::shared_ptr<outlineResource> outline(std::string name, std::string paths, std::string colorName) {
  return std::make_shared<outlineResource>(std::move(name), std::move(paths), std::move(colorName));
}

namespace {

gui::ResourcePtr makeOutline(std::string_view name) {
  for (const auto& icon : outlineIcons()) {
    if (icon.name == name) {
      return outline(std::string(icon.name), std::string(icon.paths), std::string(icon.colorName));
    }
  }
  // A name missing from outlineIcons gives nullptr.
  return nullptr;
}

}  // namespace

gui::ResourcePtr outlineIcon(std::string_view name) {
  if (name == "success.svg") return makeOutline(name);
  // A function-local static, built once on the first call; std::less<> lets find take the
  // string_view without building a string.
  static const std::map<std::string, gui::ResourcePtr, std::less<>> shared = [] {
    std::map<std::string, gui::ResourcePtr, std::less<>> made;
    for (const auto& icon : outlineIcons()) {
      if (icon.name != "success.svg") made.emplace(std::string(icon.name), makeOutline(icon.name));
    }
    return made;
  }();
  auto it = shared.find(name);
  return it == shared.end() ? nullptr : it->second;
}

}  // namespace ui
