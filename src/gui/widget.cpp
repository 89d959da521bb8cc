/*
 * Creates a widget's renderer lazily on first use, parents its objects to the widget and refreshes
 * it, stamping the theme generation; later Refresh and RefreshIfThemeChanged compare that stamp
 * with ThemeGeneration. SimpleRenderer stacks every object at the origin, sized to the widget.
 */
#include "gui/widget.h"

#include "gui/theme.h"

namespace gui {

Widget::~Widget() {
  if (renderer_) renderer_->Destroy();
}

WidgetRenderer& Widget::Renderer() {
  if (!renderer_) {
    renderer_ = CreateRenderer();
    // lock fails while no shared_ptr owns the widget; the objects then stay unparented until
    // Children parents them.
    if (auto self = weak_from_this().lock()) {
      for (auto& o : renderer_->Objects()) {
        if (o) o->SetParent(self);
      }
    }
    themeGeneration_ = ThemeGeneration();
    renderer_->Refresh();
  }
  return *renderer_;
}

void Widget::RefreshIfThemeChanged() {
  if (renderer_ && themeGeneration_ != ThemeGeneration()) Refresh();
}

gui::Size Widget::MinSize() { return Renderer().MinSize(); }

// Renderer() here means the first resize creates the renderer.
void Widget::Resize(gui::Size size) {
  CanvasObject::Resize(size);
  Renderer().Layout(size);
}

void Widget::Refresh() {
  // Before the first use there is nothing to update: the renderer is made fresh.
  if (renderer_) {
    themeGeneration_ = ThemeGeneration();
    renderer_->Refresh();
  }
  RequestRedraw();
}

// Parents the objects on every call, since a refresh can hand back new objects.
std::vector<CanvasObjectPtr> Widget::Children() {
  auto objects = Renderer().Objects();
  if (auto self = weak_from_this().lock()) {
    for (auto& o : objects) {
      if (o) o->SetParent(self);
    }
  }
  return objects;
}

// Returns early so that an unchanged state costs no refresh or redraw.
void DisableableWidget::Enable() {
  if (!disabled_) return;
  disabled_ = false;
  Refresh();
}

void DisableableWidget::Disable() {
  if (disabled_) return;
  disabled_ = true;
  Refresh();
}

void SimpleRenderer::Layout(gui::Size size) {
  for (auto& o : objects_) {
    o->Move({});
    o->Resize(size);
  }
}

gui::Size SimpleRenderer::MinSize() {
  gui::Size s;
  for (auto& o : objects_) {
    // Hidden objects do not count; with no visible objects the answer is a default Size.
    if (o->Visible()) s = s.Max(o->MinSize());
  }
  return s;
}

void SimpleRenderer::Refresh() {
  for (auto& o : objects_) o->Refresh();
}

}  // namespace gui
