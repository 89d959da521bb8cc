// Internal: font loading and text measurement with stb_truetype (through fontstash),
// independent of OpenGL so the headless driver measures exactly like the window.
#pragma once

#include <string>
#include <vector>

#include "gui/resource.h"

namespace gui {

struct FontMetrics {
  float ascender = 0;
  float descender = 0;
  float lineHeight = 0;
};

// Bytes of the embedded DejaVu fonts.
std::string_view EmbeddedFont(const std::string& name);

// GUI thread only.
float TextAdvance(const std::string& text, float size, const ResourcePtr& font);
FontMetrics TextMetrics(float size, const ResourcePtr& font);
// Byte offsets at which each code point of `text` starts, and the advance after it.
struct GlyphEdge {
  size_t byteEnd = 0;
  float x = 0;
};
std::vector<GlyphEdge> TextGlyphEdges(const std::string& text, float size, const ResourcePtr& font);
// The resource to measure with: `font`, or the default regular font when null.
ResourcePtr EffectiveFont(const ResourcePtr& font);

}  // namespace gui
