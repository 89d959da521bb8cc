// The brand's static resources: the two DM Sans fonts (made once at start-up), the
// application icon, the white logo and the brand panel picture.
#pragma once

#include "gui/resource.h"

namespace ui {

// "DM-Sans.ttf" and "DM-Sans-Bold.ttf". The first call makes both; start-up calls
// LoadBrandFonts before any window exists so that later lookups only read them.
gui::ResourcePtr fontRegular();
gui::ResourcePtr fontBold();
void LoadBrandFonts();

gui::ResourcePtr iconResource();        // "icon.png", 180 by 180
gui::ResourcePtr whiteLogoResource();   // "tarlume-white.svg"
gui::ResourcePtr brandPanelResource();  // "brand-panel.svg"

}  // namespace ui
