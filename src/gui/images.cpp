/*
 * Decodes image resources into RGBA bitmaps and reports their intrinsic size, choosing between SVG
 * rasterising and raster decoding by looking at the content. Both functions key a process-wide
 * cache by a hash of the resource's bytes, so resources with equal bytes share entries and changed
 * bytes miss. ImageNaturalSize keeps sizes, failures included, in a map. DecodeImage keeps
 * recently used bitmaps in a short list, with SVG keys also covering the requested size.
 */
#include "gui/images.h"

#include <cmath>
#include <cstring>
#include <list>
#include <map>

extern "C" {
#include "nanosvg.h"
#include "nanosvgrast.h"
#include "stb_image.h"
}

namespace gui {
namespace {

// A std::nullopt entry records content that failed to decode, so a bad resource is not parsed
// again on every call.
struct Cache {
  std::map<std::uint64_t, std::optional<gui::Size>> natural;
  // Small LRU of decoded bitmaps.
  std::list<std::shared_ptr<const Bitmap>> bitmaps;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

struct SvgImage {
  explicit SvgImage(const std::string& content) {
    std::string copy = content;  // nsvgParse writes into its input
    image = nsvgParse(copy.data(), "px", 96.0f);
  }
  ~SvgImage() {
    if (image) nsvgDelete(image);
  }
  SvgImage(const SvgImage&) = delete;
  SvgImage& operator=(const SvgImage&) = delete;
  NSVGimage* image = nullptr;
};

// Scales the parsed drawing by (kx, ky), so that it fills a box of another aspect
// ratio; nanosvg's rasteriser only scales uniformly.
void ScaleSvg(NSVGimage* image, float kx, float ky) {
  // Strokes scale by the geometric mean of the two factors: with kx 2 and ky 8, a 1-unit stroke
  // becomes 4 units wide.
  float stroke = std::sqrt(kx * ky);
  auto scalePaint = [&](NSVGpaint& paint) {
    if (paint.type != NSVG_PAINT_LINEAR_GRADIENT && paint.type != NSVG_PAINT_RADIAL_GRADIENT) return;
    float* x = paint.gradient->xform;
    x[0] /= kx;
    x[1] /= kx;
    x[2] /= ky;
    x[3] /= ky;
  };
  for (NSVGshape* shape = image->shapes; shape; shape = shape->next) {
    for (NSVGpath* path = shape->paths; path; path = path->next) {
      for (int i = 0; i < path->npts; ++i) {
        path->pts[2 * i] *= kx;
        path->pts[2 * i + 1] *= ky;
      }
      path->bounds[0] *= kx;
      path->bounds[1] *= ky;
      path->bounds[2] *= kx;
      path->bounds[3] *= ky;
    }
    shape->bounds[0] *= kx;
    shape->bounds[1] *= ky;
    shape->bounds[2] *= kx;
    shape->bounds[3] *= ky;
    shape->strokeWidth *= stroke;
    shape->strokeDashOffset *= stroke;
    for (int i = 0; i < shape->strokeDashCount; ++i) shape->strokeDashArray[i] *= stroke;
    scalePaint(shape->fill);
    scalePaint(shape->stroke);
  }
  // The image's own size is scaled too, so afterwards width and height equal the target box.
  image->width *= kx;
  image->height *= ky;
}

}  // namespace

std::uint64_t HashBytes(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

bool IsSvg(const std::string& content) {
  auto pos = content.find_first_not_of(" \t\r\n");
  // Leading whitespace is skipped, then the content must start with '<' and contain "<svg"
  // somewhere; all other bytes go to stb_image.
  if (pos == std::string::npos || content[pos] != '<') return false;
  return content.find("<svg") != std::string::npos;
}

std::optional<gui::Size> ImageNaturalSize(const ResourcePtr& resource) {
  if (!resource) return std::nullopt;
  std::string content = resource->Content();
  auto key = HashBytes(content);
  auto& c = cache();
  if (auto it = c.natural.find(key); it != c.natural.end()) return it->second;
  std::optional<gui::Size> result;
  if (IsSvg(content)) {
    SvgImage svg(content);
    if (svg.image && svg.image->width > 0 && svg.image->height > 0) {
      result = gui::Size{svg.image->width, svg.image->height};
    }
  } else {
    int w = 0, h = 0, n = 0;
    if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(content.data()), static_cast<int>(content.size()), &w,
                              &h, &n)) {
      result = gui::Size{static_cast<float>(w), static_cast<float>(h)};
    }
  }
  // Once more than 512 sizes are held, the whole map is emptied before inserting, which bounds its
  // growth.
  if (c.natural.size() > 512) c.natural.clear();
  c.natural[key] = result;
  return result;
}

std::shared_ptr<const Bitmap> DecodeImage(const ResourcePtr& resource, int width, int height) {
  if (!resource) return nullptr;
  std::string content = resource->Content();
  bool svg = IsSvg(content);
  std::uint64_t key = HashBytes(content);
  // Raster keys depend on content only, since width and height are ignored for them; one SVG asked
  // for at 32x32 and at 64x64 gets two keys.
  if (svg) key = Mix(Mix(key, static_cast<std::uint64_t>(width)), static_cast<std::uint64_t>(height));
  auto& c = cache();
  // Linear search over at most 64 entries; a hit moves to the front, so the back holds the least
  // recently used.
  for (auto it = c.bitmaps.begin(); it != c.bitmaps.end(); ++it) {
    if ((*it)->key == key) {
      auto hit = *it;
      c.bitmaps.erase(it);
      c.bitmaps.push_front(hit);
      return hit;
    }
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->key = key;
  if (svg) {
    // A zero or negative box cannot be rasterised; this failure is not cached, so a later valid
    // size still decodes.
    if (width <= 0 || height <= 0) return nullptr;
    SvgImage image(content);
    if (!image.image || image.image->width <= 0 || image.image->height <= 0) return nullptr;
    NSVGrasterizer* rast = nsvgCreateRasterizer();
    if (!rast) return nullptr;
    // The caller has already fitted the box for "contain"; here the drawing fills it.
    ScaleSvg(image.image, width / image.image->width, height / image.image->height);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    // Scale 1 at offset 0,0 because ScaleSvg already made the drawing exactly width by height; the
    // zeroed buffer leaves uncovered pixels with alpha 0.
    nsvgRasterize(rast, image.image, 0, 0, 1, bitmap->rgba.data(), width, height, width * 4);
    nsvgDeleteRasterizer(rast);
  } else {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(content.data()),
                                            static_cast<int>(content.size()), &w, &h, &n, 4);
    if (!pixels) return nullptr;
    bitmap->width = w;
    bitmap->height = h;
    bitmap->rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
  }
  c.bitmaps.push_front(bitmap);
  // The oldest bitmap leaves the list once the list passes 64 entries; callers still holding its
  // shared_ptr keep their pixels.
  if (c.bitmaps.size() > 64) c.bitmaps.pop_back();
  return bitmap;
}

}  // namespace gui
