// Internal: decoding image resources (PNG/JPEG through stb_image, SVG through
// nanosvg), cached by content so a rebuilt resource shows its new bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/resource.h"

namespace gui {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // non-premultiplied
  std::uint64_t key = 0;           // content hash and size: equal keys, equal pixels
};

bool IsSvg(const std::string& content);
// Intrinsic size: SVG width/height (or view box), raster pixel size; none if undecodable.
std::optional<gui::Size> ImageNaturalSize(const ResourcePtr& resource);
// Pixels at the given size for SVG (raster images keep their own size).
std::shared_ptr<const Bitmap> DecodeImage(const ResourcePtr& resource, int width, int height);
std::uint64_t HashBytes(const std::string& bytes);

}  // namespace gui
