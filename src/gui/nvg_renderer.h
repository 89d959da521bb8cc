// Internal: draws a display list with NanoVG on the current OpenGL 2.1 context.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "gui/display_list.h"

struct NVGcontext;

namespace gui {

class NvgRenderer {
 public:
  NvgRenderer();
  ~NvgRenderer();
  NvgRenderer(const NvgRenderer&) = delete;
  NvgRenderer& operator=(const NvgRenderer&) = delete;

  bool ok() const { return ctx_ != nullptr; }
  // Canvas size in device-independent units; scale = pixels per unit.
  void Draw(const DisplayList& list, gui::Size canvas, float scale, int fbWidth, int fbHeight);

 private:
  int FontId(const ResourcePtr& font);
  int ImageId(const DrawOp& op, float scale);

  NVGcontext* ctx_ = nullptr;
  std::map<const Resource*, int> fonts_;
  std::map<const Resource*, std::unique_ptr<std::string>> fontData_;
  std::map<const Resource*, ResourcePtr> fontKeep_;
  struct Texture {
    int id = 0;
    int lastUsed = 0;
  };
  std::map<std::uint64_t, Texture> textures_;
  int frame_ = 0;
};

// Reads the current back buffer and writes it as a PNG.
base::Error SaveFramebufferPng(const std::string& path, int width, int height);

}  // namespace gui
