/*
 * Implements containers, which keep an ordered list of children and hand their sizing and
 * placement to an optional layout. It also provides factories that pair each standard layout with
 * a new container. Add and Remove set or release children and ask for a redraw. Resize and Refresh
 * run the layout again over the current children. Without a layout, children stay where they are
 * and MinSize is the largest visible child's. ThemeOverride is a stack-laid container that stores
 * a theme and signals ThemeChanged when that theme is replaced.
 */
#include "gui/container.h"

#include <algorithm>

namespace gui {

void Container::Add(CanvasObjectPtr object) {
  // A null object is ignored. Duplicates are not checked, so adding the same object twice lists it
  // twice.
  if (!object) return;
  object->SetParent(weak_from_this().lock());
  objects_.push_back(std::move(object));
  RequestRedraw();
}

void Container::Remove(const CanvasObjectPtr& object) {
  // The copy keeps the object alive through ObjectLeftView even when erase drops the last owning
  // entry. erase removes every equal entry; when there is none, nothing else happens.
  auto removed = object;  // `object` may be one of our own elements
  if (std::erase(objects_, removed) == 0) return;
  ObjectLeftView(*removed);
  RequestRedraw();
}

void Container::RemoveAll() {
  // objects_ is emptied before the ObjectLeftView calls, so they see an empty container. The clear
  // call leaves the moved-from vector in a known empty state.
  auto removed = std::move(objects_);
  objects_.clear();
  for (auto& o : removed) ObjectLeftView(*o);
  RequestRedraw();
}

// Without a layout, the result is the per-axis maximum over visible children. Example: children of
// 30x10 and 20x40 give 30x40.
gui::Size Container::MinSize() {
  if (layout_) return layout_->MinSize(objects_);
  gui::Size m;
  for (auto& o : objects_) {
    if (o->Visible()) m = m.Max(o->MinSize());
  }
  return m;
}

void Container::Resize(gui::Size size) {
  // The size is stored first so the layout works with the new bounds.
  CanvasObject::Resize(size);
  if (layout_) layout_->Layout(objects_, size);
}

void Container::Refresh() {
  if (layout_) layout_->Layout(objects_, GetSize());
  RequestRedraw();
}

ThemeOverride::ThemeOverride(ThemePtr theme) : Container(NewStackLayout()), theme_(std::move(theme)) {}

void ThemeOverride::SetTheme(ThemePtr theme) {
  theme_ = std::move(theme);
  ThemeChanged();
}

ContainerPtr NewContainerWithLayout(LayoutPtr layout, Objects objects) {
  auto c = std::make_shared<Container>(std::move(layout));
  for (auto& o : objects) c->Add(std::move(o));
  return c;
}

ContainerPtr NewWithoutLayout(Objects objects) { return NewContainerWithLayout(nullptr, std::move(objects)); }
ContainerPtr NewVBox(Objects objects) { return NewContainerWithLayout(NewVBoxLayout(), std::move(objects)); }
ContainerPtr NewHBox(Objects objects) { return NewContainerWithLayout(NewHBoxLayout(), std::move(objects)); }

ContainerPtr NewBorder(CanvasObjectPtr top, CanvasObjectPtr bottom, CanvasObjectPtr left, CanvasObjectPtr right,
                       Objects center) {
  // Centre objects come first, followed by each edge that is not null. The layout is also given
  // the edges so it can tell them apart from the centre.
  Objects all = std::move(center);
  for (auto& edge : {top, bottom, left, right}) {
    if (edge) all.push_back(edge);
  }
  return NewContainerWithLayout(NewBorderLayout(top, bottom, left, right), std::move(all));
}

ContainerPtr NewStack(Objects objects) { return NewContainerWithLayout(NewStackLayout(), std::move(objects)); }
ContainerPtr NewPadded(Objects objects) { return NewContainerWithLayout(NewPaddedLayout(), std::move(objects)); }
ContainerPtr NewCustomPadded(float top, float bottom, float left, float right, CanvasObjectPtr object) {
  // Holds exactly one object, with padding in top, bottom, left, right order.
  return NewContainerWithLayout(NewCustomPaddedLayout(top, bottom, left, right), {std::move(object)});
}
ContainerPtr NewGridWithColumns(int columns, Objects objects) {
  return NewContainerWithLayout(NewGridLayoutWithColumns(columns), std::move(objects));
}
ContainerPtr NewGridWrap(gui::Size cell, Objects objects) {
  return NewContainerWithLayout(NewGridWrapLayout(cell), std::move(objects));
}
ContainerPtr NewCenter(Objects objects) { return NewContainerWithLayout(NewCenterLayout(), std::move(objects)); }

std::shared_ptr<ThemeOverride> NewThemeOverride(CanvasObjectPtr object, ThemePtr theme) {
  // The wrapped object is the override's only child, placed by the stack layout.
  auto o = std::make_shared<ThemeOverride>(std::move(theme));
  o->Add(std::move(object));
  return o;
}

}  // namespace gui
