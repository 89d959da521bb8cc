/*
 * Composes two non-premultiplied colours with the source-over rule and returns straight alpha.
 */
#include "gui/geometry.h"

namespace gui {

Color Blend(Color under, Color over) {
  float oa = over.a / 255.0f;
  float ua = under.a / 255.0f;
  float outA = oa + ua * (1 - oa);
  // Both colours fully transparent gives outA 0, so this returns transparent instead of dividing
  // by zero.
  if (outA <= 0) return {};
  auto mix = [&](std::uint8_t u, std::uint8_t o) {
    float v = (o * oa + u * ua * (1 - oa)) / outA;
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
  };
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b),
          static_cast<std::uint8_t>(std::clamp(outA * 255.0f + 0.5f, 0.0f, 255.0f))};
}

}  // namespace gui
