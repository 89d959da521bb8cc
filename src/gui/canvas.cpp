/*
 * Turns each canvas primitive into one DrawOp appended to a display list at an origin given by the
 * caller. It also supplies text and image measuring and the New* constructors. Rectangles and
 * circles copy their paint properties as they are. Text and images first work out where their
 * content lies inside their bounds. Text and images whose content is missing add no operation.
 */
#include "gui/canvas.h"

#include "gui/fonts.h"
#include "gui/images.h"

namespace gui {

void Rectangle::Paint(DisplayList& list, Position origin) {
  DrawOp op;
  op.kind = DrawOp::Kind::Rectangle;
  // The drawn rectangle is the object's current size placed at the given origin.
  op.rect = {origin, GetSize()};
  op.fill = FillColor;
  op.stroke = StrokeColor;
  op.strokeWidth = StrokeWidth;
  op.cornerRadius = CornerRadius;
  op.source = this;
  list.push_back(std::move(op));
}

void Circle::Paint(DisplayList& list, Position origin) {
  DrawOp op;
  op.kind = DrawOp::Kind::Circle;
  op.rect = {origin, GetSize()};
  op.fill = FillColor;
  op.stroke = StrokeColor;
  op.strokeWidth = StrokeWidth;
  op.source = this;
  list.push_back(std::move(op));
}

// Width is the advance of the whole string and height is one line, both measured in the theme font
// for TextStyle.
gui::Size Text::MinSize() {
  auto font = ThemeOf(this)->Font(TextStyle);
  auto metrics = TextMetrics(TextSize, font);
  return {TextAdvance(Content, TextSize, font), metrics.lineHeight};
}

void Text::Paint(DisplayList& list, Position origin) {
  // Empty text adds no draw op, so it takes up no slot in the list.
  if (Content.empty()) return;
  auto font = EffectiveFont(ThemeOf(this)->Font(TextStyle));
  float width = TextAdvance(Content, TextSize, font);
  auto metrics = TextMetrics(TextSize, font);
  float x = origin.x;
  // Example: bounds 100 wide and text 60 wide give an offset of 20 for Center and 40 for Trailing.
  // Vertically the line is always centred.
  if (Alignment == TextAlign::Center) x += (GetSize().width - width) / 2;
  if (Alignment == TextAlign::Trailing) x += GetSize().width - width;
  float y = origin.y + (GetSize().height - metrics.lineHeight) / 2;
  DrawOp op;
  op.kind = DrawOp::Kind::Text;
  op.rect = {{x, y}, {width, metrics.lineHeight}};
  op.fill = Color;
  op.text = Content;
  op.textSize = TextSize;
  op.style = TextStyle;
  op.font = font;
  op.source = this;
  list.push_back(std::move(op));
}

// Only Original reports the natural size, raised to at least min_. Stretch and Contain report min_
// alone.
gui::Size Image::MinSize() {
  if (FillMode == ImageFill::Original) {
    if (auto natural = ImageNaturalSize(Resource)) return natural->Max(min_);
  }
  return min_;
}

void Image::Paint(DisplayList& list, Position origin) {
  // An image with no resource adds no draw op.
  if (!Resource) return;
  Rect rect{origin, GetSize()};
  // Example for Contain: bounds 40x20 and natural size 48x48 give scale = min(0.833, 0.417) =
  // 0.417, so the image is drawn at 20x20, 10 in from the left. Original keeps a scale of 1 and
  // centres the image, even when it is larger than its bounds. A zero natural size falls back to
  // the full bounds.
  if (FillMode != ImageFill::Stretch) {
    if (auto natural = ImageNaturalSize(Resource); natural && natural->width > 0 && natural->height > 0) {
      float scale = std::min(rect.size.width / natural->width, rect.size.height / natural->height);
      if (FillMode == ImageFill::Original) scale = 1;
      gui::Size drawn{natural->width * scale, natural->height * scale};
      rect.pos = origin + Position{(rect.size.width - drawn.width) / 2, (rect.size.height - drawn.height) / 2};
      rect.size = drawn;
    }
  }
  DrawOp op;
  op.kind = DrawOp::Kind::Image;
  op.rect = rect;
  op.resourceName = Resource->Name();
  op.image = Resource;
  op.alpha = Alpha;
  op.source = this;
  list.push_back(std::move(op));
}

std::shared_ptr<Rectangle> NewRectangle(gui::Color fill) {
  auto r = std::make_shared<Rectangle>();
  r->FillColor = fill;
  return r;
}

std::shared_ptr<Circle> NewCircle(gui::Color fill) {
  auto c = std::make_shared<Circle>();
  c->FillColor = fill;
  return c;
}

std::shared_ptr<Text> NewText(std::string content, gui::Color color) {
  auto t = std::make_shared<Text>();
  t->Content = std::move(content);
  t->Color = color;
  return t;
}

std::shared_ptr<Image> NewImageFromResource(ResourcePtr resource) {
  auto i = std::make_shared<Image>();
  i->Resource = std::move(resource);
  return i;
}

}  // namespace gui
