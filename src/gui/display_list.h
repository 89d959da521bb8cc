// What one frame draws, in order: the real window hands it to the OpenGL renderer,
// the headless driver hands it to tests. Positions are absolute canvas units.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/geometry.h"
#include "gui/resource.h"
#include "gui/theme.h"

namespace gui {

class CanvasObject;

struct DrawOp {
  enum class Kind { Rectangle, Circle, Text, Image, PushClip, PopClip };
  Kind kind = Kind::Rectangle;
  Rect rect;
  Color fill;
  Color stroke;
  float strokeWidth = 0;
  float cornerRadius = 0;
  // Text: one line, drawn from rect's top-left; `font` is the resource it is drawn with.
  std::string text;
  float textSize = 0;
  TextStyle style;
  ResourcePtr font;
  // Image: drawn stretched over rect (already fitted for "contain"), at this opacity.
  std::string resourceName;
  ResourcePtr image;
  float alpha = 1;
  const CanvasObject* source = nullptr;
};

using DisplayList = std::vector<DrawOp>;

}  // namespace gui
