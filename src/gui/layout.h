// Layouts: minimum size and placement of a container's objects. Box, border and grid
// layouts put the applicable theme's "padding" between visible objects and skip
// hidden ones.
#pragma once

#include <memory>
#include <vector>

#include "gui/object.h"

namespace gui {

using Objects = std::vector<CanvasObjectPtr>;

class LayoutManager {
 public:
  virtual ~LayoutManager() = default;
  virtual gui::Size MinSize(const Objects& objects) = 0;
  virtual void Layout(const Objects& objects, gui::Size size) = 0;
};

using LayoutPtr = std::shared_ptr<LayoutManager>;

// Expands to share the free space of a box layout with the other spacers.
class Spacer : public CanvasObject {
 public:
  gui::Size MinSize() override { return {}; }
};
std::shared_ptr<Spacer> NewSpacer();

LayoutPtr NewVBoxLayout();
LayoutPtr NewHBoxLayout();
// Objects equal to top, bottom, left or right go to that edge; the rest fill the centre.
LayoutPtr NewBorderLayout(CanvasObjectPtr top, CanvasObjectPtr bottom, CanvasObjectPtr left, CanvasObjectPtr right);
// Every object fills the whole area, later ones on top.
LayoutPtr NewStackLayout();
// The theme's "padding" on all four sides around stacked objects.
LayoutPtr NewPaddedLayout();
// Fixed insets around stacked objects.
LayoutPtr NewCustomPaddedLayout(float top, float bottom, float left, float right);
// Equal columns; rows as needed; cells share the width and the height.
LayoutPtr NewGridLayoutWithColumns(int columns);
// Cells of a fixed size, flowing left to right and wrapping to the next row.
LayoutPtr NewGridWrapLayout(gui::Size cell);
// Objects at their minimum size in the middle.
LayoutPtr NewCenterLayout();

}  // namespace gui

namespace gui {

// The minimum size of `object` once laid out `width` wide: wrapped labels inside
// report their height for that width.
gui::Size MinSizeForWidth(const CanvasObjectPtr& object, float width);

}  // namespace gui
