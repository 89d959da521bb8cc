// Canvas primitives: the things widgets are drawn with.
#pragma once

#include <string>

#include "gui/object.h"
#include "gui/resource.h"
#include "gui/theme.h"

namespace gui {

enum class TextAlign { Leading, Center, Trailing };

// Filled and/or stroked rectangle; the stroke lies inside the bounds.
class Rectangle : public CanvasObject {
 public:
  gui::Color FillColor;
  gui::Color StrokeColor;
  float StrokeWidth = 0;
  float CornerRadius = 0;

  gui::Size MinSize() override { return min_; }
  void SetMinSize(gui::Size size) { min_ = size; }
  void Paint(DisplayList& list, Position origin) override;

 private:
  gui::Size min_;
};

// Circle (an ellipse when the bounds are not square) filling its bounds.
class Circle : public CanvasObject {
 public:
  gui::Color FillColor;
  gui::Color StrokeColor;
  float StrokeWidth = 0;

  gui::Size MinSize() override { return {}; }
  void Paint(DisplayList& list, Position origin) override;
};

// One line of text; the font comes from the applicable theme for TextStyle.
class Text : public CanvasObject {
 public:
  std::string Content;
  gui::Color Color;
  float TextSize = 14;
  gui::TextStyle TextStyle;
  TextAlign Alignment = TextAlign::Leading;

  // Advance width of the content by line height of the font at TextSize.
  gui::Size MinSize() override;
  void Paint(DisplayList& list, Position origin) override;
};

enum class ImageFill { Stretch, Contain, Original };

// A PNG, JPEG or SVG resource; SVG is rasterised at the drawn size.
class Image : public CanvasObject {
 public:
  ResourcePtr Resource;
  ImageFill FillMode = ImageFill::Stretch;
  float Alpha = 1;

  gui::Size MinSize() override;
  void SetMinSize(gui::Size size) { min_ = size; }
  void Paint(DisplayList& list, Position origin) override;

 private:
  gui::Size min_;
};

std::shared_ptr<Rectangle> NewRectangle(gui::Color fill);
std::shared_ptr<Circle> NewCircle(gui::Color fill);
std::shared_ptr<Text> NewText(std::string content, gui::Color color);
std::shared_ptr<Image> NewImageFromResource(ResourcePtr resource);

}  // namespace gui
