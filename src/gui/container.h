// Containers hold objects under a layout; theme overrides apply a theme to one object
// and everything inside it.
#pragma once

#include <memory>
#include <vector>

#include "gui/layout.h"
#include "gui/theme.h"

namespace gui {

// Children are kept in the order they were added, and an object may not be null.
class Container : public CanvasObject {
 public:
  // layout may be null, as NewWithoutLayout passes; children are then never moved by the
  // container.
  explicit Container(LayoutPtr layout) : layout_(std::move(layout)) {}

  // Returns a reference to the live list, which Add and Remove change.
  const Objects& GetObjects() const { return objects_; }
  void Add(CanvasObjectPtr object);
  void Remove(const CanvasObjectPtr& object);
  void RemoveAll();
  LayoutPtr GetLayout() const { return layout_; }

  gui::Size MinSize() override;
  void Resize(gui::Size size) override;
  void Refresh() override;
  // Returns a copy, so callers may change the container while they walk the result.
  std::vector<CanvasObjectPtr> Children() override { return objects_; }

 private:
  LayoutPtr layout_;
  Objects objects_;
};

using ContainerPtr = std::shared_ptr<Container>;

// A container whose objects take the theme `theme` instead of the enclosing one.
class ThemeOverride : public Container {
 public:
  // Always uses a stack layout, so every child gets the full bounds.
  explicit ThemeOverride(ThemePtr theme);
  ThemePtr GetTheme() const { return theme_; }
  // Replacing the theme calls ThemeChanged so the children can be redrawn with it.
  void SetTheme(ThemePtr theme);

 private:
  // The theme given at construction or by the last SetTheme call.
  ThemePtr theme_;
};

ContainerPtr NewContainerWithLayout(LayoutPtr layout, Objects objects);
ContainerPtr NewWithoutLayout(Objects objects);
ContainerPtr NewVBox(Objects objects);
ContainerPtr NewHBox(Objects objects);
ContainerPtr NewBorder(CanvasObjectPtr top, CanvasObjectPtr bottom, CanvasObjectPtr left, CanvasObjectPtr right,
                       Objects center = {});
ContainerPtr NewStack(Objects objects);
ContainerPtr NewPadded(Objects objects);
ContainerPtr NewCustomPadded(float top, float bottom, float left, float right, CanvasObjectPtr object);
ContainerPtr NewGridWithColumns(int columns, Objects objects);
ContainerPtr NewGridWrap(gui::Size cell, Objects objects);
ContainerPtr NewCenter(Objects objects);
std::shared_ptr<ThemeOverride> NewThemeOverride(CanvasObjectPtr object, ThemePtr theme);

}  // namespace gui
