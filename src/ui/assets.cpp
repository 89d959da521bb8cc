/*
 * Builds the brand's static resources from embedded bytes, each one once on first request, and
 * hands out the same shared handle after that. Both fonts live in one lazily built struct, so
 * asking for either font makes both.
 */
#include "ui/assets.h"

#include <span>
#include <string>

#include "ui/brand_data.h"
#include "ui/embedded.h"

namespace ui {
namespace {

std::string bytes(std::span<const unsigned char> data) {
  // Copies exactly data.size() bytes, so zero bytes inside the data are kept.
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

struct brandFonts {
  gui::ResourcePtr regular = gui::NewStaticResource("DM-Sans.ttf", bytes(embedded::dmSansRegular()));
  gui::ResourcePtr bold = gui::NewStaticResource("DM-Sans-Bold.ttf", bytes(embedded::dmSansBold()));
};

// A function-local static: made once, safely, whichever thread asks first.
const brandFonts& fonts() {
  static const brandFonts made;
  return made;
}

}  // namespace

gui::ResourcePtr fontRegular() { return fonts().regular; }
gui::ResourcePtr fontBold() { return fonts().bold; }
void LoadBrandFonts() { fonts(); }

gui::ResourcePtr iconResource() {
  static const gui::ResourcePtr icon = gui::NewStaticResource("icon.png", bytes(embedded::iconPng()));
  return icon;
}

gui::ResourcePtr whiteLogoResource() {
  // The logo is recoloured by whiteLogo only once, when the resource is first made.
  static const gui::ResourcePtr logo =
      gui::NewStaticResource("tarlume-white.svg", whiteLogo(bytes(embedded::logoSvg())));
  return logo;
}

gui::ResourcePtr brandPanelResource() {
  static const gui::ResourcePtr panel = gui::NewStaticResource("brand-panel.svg", std::string(brandPanelSvg()));
  return panel;
}

}  // namespace ui
