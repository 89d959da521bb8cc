// Brand assets compiled into the executable at build time (see embed.cmake).
#pragma once

#include <span>

namespace ui::embedded {

std::span<const unsigned char> dmSansRegular();  // DM Sans Regular TrueType
std::span<const unsigned char> dmSansBold();     // DM Sans Bold TrueType
std::span<const unsigned char> iconPng();        // 180 by 180 application icon
std::span<const unsigned char> logoSvg();        // the logo, navy wordmark

}  // namespace ui::embedded
