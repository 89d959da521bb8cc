/*
 * Draws a display list with NanoVG over OpenGL 2 and saves the back buffer as a PNG. The
 * constructor makes the NanoVG context only when the GL functions load. Draw handles the ops in
 * order, loading each font resource once and uploading image textures keyed by the decoded
 * bitmap's key. After each frame it deletes textures unused for more than 120 frames. Fonts, their
 * bytes and their resources stay for the renderer's lifetime.
 */
#include "gui/nvg_renderer.h"

#include <cmath>
#include <vector>

#include "gui/fonts.h"
#include "gui/gl_loader.h"
#include "gui/images.h"

#include "gui_gl.h"
extern "C" {
#include "nanovg.h"
#define NANOVG_GL2
#include "nanovg_gl.h"
#include "stb_image_write.h"
}

namespace gui {
namespace {

NVGcolor ToNvg(Color c) { return nvgRGBA(c.r, c.g, c.b, c.a); }

}  // namespace

NvgRenderer::NvgRenderer() {
  if (LoadGlFunctions()) ctx_ = nvgCreateGL2(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
}

NvgRenderer::~NvgRenderer() {
  if (ctx_) nvgDeleteGL2(ctx_);
}

// The result is cached by resource pointer. A non-default font gets the default regular font as
// its fallback for missing glyphs. When loading fails, the fallback id (or 0) is cached instead,
// so the failure is not retried.
int NvgRenderer::FontId(const ResourcePtr& requested) {
  auto font = EffectiveFont(requested);
  if (auto it = fonts_.find(font.get()); it != fonts_.end()) return it->second;
  int fallback = -1;
  if (font != DefaultFontRegular()) fallback = FontId(DefaultFontRegular());
  // The bytes live in their own heap string kept in fontData_, because the font is made from this
  // memory with freeData 0. fontKeep_ holds the resource, so its pointer key cannot be reused by
  // another font.
  auto data = std::make_unique<std::string>(font->Content());
  int id = nvgCreateFontMem(ctx_, font->Name().c_str(), reinterpret_cast<unsigned char*>(data->data()),
                            static_cast<int>(data->size()), 0);
  if (id < 0) {
    id = fallback >= 0 ? fallback : 0;
  } else if (fallback >= 0) {
    nvgAddFallbackFontId(ctx_, id, fallback);
  }
  fontData_[font.get()] = std::move(data);
  fontKeep_[font.get()] = font;
  fonts_[font.get()] = id;
  return id;
}

// Decodes at pixel size, rounded and at least 1. Example: a 24x24 rect at scale 1.5 asks for
// 36x36. A failed decode returns 0, which Draw skips. A texture is made once per bitmap key and is
// stamped with the current frame on each use.
int NvgRenderer::ImageId(const DrawOp& op, float scale) {
  int w = std::max(1, static_cast<int>(std::lround(op.rect.size.width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(op.rect.size.height * scale)));
  auto bitmap = DecodeImage(op.image, w, h);
  if (!bitmap || bitmap->width <= 0) return 0;
  auto& tex = textures_[bitmap->key];
  if (tex.id == 0) {
    tex.id = nvgCreateImageRGBA(ctx_, bitmap->width, bitmap->height, 0, bitmap->rgba.data());
  }
  tex.lastUsed = frame_;
  return tex.id;
}

void NvgRenderer::Draw(const DisplayList& list, gui::Size canvas, float scale, int fbWidth, int fbHeight) {
  // Counted first, so textures used in this frame carry the new frame number when the purge below
  // checks them.
  ++frame_;
  glViewport(0, 0, fbWidth, fbHeight);
  glClearColor(0, 0, 0, 1);
  // The stencil is cleared as well as the colour, since stencil strokes draw through it.
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  nvgBeginFrame(ctx_, canvas.width, canvas.height, scale);
  for (auto& op : list) {
    auto& r = op.rect;
    switch (op.kind) {
      case DrawOp::Kind::Rectangle:
      case DrawOp::Kind::Circle: {
        // A stroke is drawn inset by half its width so it stays inside the rect, and the corner
        // radius shrinks by the same amount. Example: a 100x40 rect with stroke 2 strokes a 98x38
        // path starting 1 in.
        auto shape = [&](float inset) {
          nvgBeginPath(ctx_);
          float x = r.pos.x + inset, y = r.pos.y + inset;
          float w = std::max(0.0f, r.size.width - 2 * inset), h = std::max(0.0f, r.size.height - 2 * inset);
          if (op.kind == DrawOp::Kind::Circle) {
            nvgEllipse(ctx_, x + w / 2, y + h / 2, w / 2, h / 2);
          } else if (op.cornerRadius > 0) {
            nvgRoundedRect(ctx_, x, y, w, h, std::max(0.0f, op.cornerRadius - inset));
          } else {
            nvgRect(ctx_, x, y, w, h);
          }
        };
        if (op.fill.a > 0) {
          shape(0);
          nvgFillColor(ctx_, ToNvg(op.fill));
          nvgFill(ctx_);
        }
        if (op.stroke.a > 0 && op.strokeWidth > 0) {
          shape(op.strokeWidth / 2);
          nvgStrokeColor(ctx_, ToNvg(op.stroke));
          nvgStrokeWidth(ctx_, op.strokeWidth);
          nvgStroke(ctx_);
        }
        break;
      }
      case DrawOp::Kind::Text: {
        auto metrics = TextMetrics(op.textSize, op.font);
        nvgFontFaceId(ctx_, FontId(op.font));
        nvgFontSize(ctx_, op.textSize);
        nvgTextAlign(ctx_, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
        nvgFillColor(ctx_, ToNvg(op.fill));
        // Moves the top-aligned glyph box (ascender minus descender) down by half the spare line
        // height. Example: line height 20, ascender 14, descender -4 gives (20 - 18) / 2 = 1.
        float gap = (metrics.lineHeight - (metrics.ascender - metrics.descender)) / 2;
        nvgText(ctx_, r.pos.x, r.pos.y + gap, op.text.data(), op.text.data() + op.text.size());
        break;
      }
      case DrawOp::Kind::Image: {
        int id = ImageId(op, scale);
        if (!id) break;
        // The pattern spans the op's rect, so the bitmap is stretched to fill it, faded by
        // op.alpha.
        auto paint = nvgImagePattern(ctx_, r.pos.x, r.pos.y, r.size.width, r.size.height, 0, id, op.alpha);
        nvgBeginPath(ctx_);
        nvgRect(ctx_, r.pos.x, r.pos.y, r.size.width, r.size.height);
        nvgFillPaint(ctx_, paint);
        nvgFill(ctx_);
        break;
      }
      // Clips save state and PopClip restores it, so the list must pair them in nesting order.
      case DrawOp::Kind::PushClip:
        nvgSave(ctx_);
        nvgIntersectScissor(ctx_, r.pos.x, r.pos.y, r.size.width, r.size.height);
        break;
      case DrawOp::Kind::PopClip:
        nvgRestore(ctx_);
        break;
    }
  }
  nvgEndFrame(ctx_);
  // Textures not drawn for a while go; icons come back from the decode cache.
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (frame_ - it->second.lastUsed > 120) {
      nvgDeleteImage(ctx_, it->second.id);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

base::Error SaveFramebufferPng(const std::string& path, int width, int height) {
  // Refuses an empty size before allocating width * height * 4 bytes.
  if (width <= 0 || height <= 0) return base::Error::New("screenshot: empty framebuffer");
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  glFinish();
  glReadBuffer(GL_BACK);
  // A pack alignment of 1 keeps rows exactly width * 4 bytes, matching stride.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  std::vector<unsigned char> flipped(pixels.size());
  size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    // OpenGL returns the bottom row first, so rows are reversed into PNG order.
    std::copy_n(pixels.data() + static_cast<size_t>(height - 1 - y) * stride, stride, flipped.data() + y * stride);
  }
  // Alpha is forced to 255 so the PNG is opaque whatever the back buffer holds.
  for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
  if (!stbi_write_png(path.c_str(), width, height, 4, flipped.data(), static_cast<int>(stride))) {
    return base::Errorf("screenshot: cannot write {}", path);
  }
  return {};
}

}  // namespace gui
