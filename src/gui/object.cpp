/*
 * Gives canvas objects their stored size, position and visibility, and passes redraw requests and
 * hover release to the current App and its windows.
 */
#include "gui/object.h"

#include "gui/app.h"
#include "gui/window.h"
#include "gui/window_internal.h"

namespace gui {

void CanvasObject::Resize(gui::Size size) { size_ = size; }
void CanvasObject::Move(Position position) { position_ = position; }

void CanvasObject::Show() {
  // An unchanged state returns early, so no redraw or hover release repeats.
  if (visible_) return;
  visible_ = true;
  RequestRedraw();
}

void CanvasObject::Hide() {
  if (!visible_) return;
  visible_ = false;
  ObjectLeftView(*this);
  RequestRedraw();
}

void CanvasObject::Refresh() { RequestRedraw(); }

void CanvasObject::Paint(DisplayList&, Position) {}

void RequestRedraw() {
  // Without a current App nothing happens.
  if (App* app = App::Current()) app->RequestRedraw();
}

void ObjectLeftView(const CanvasObject& object) {
  if (App* app = App::Current()) {
    for (auto& w : app->Windows()) WindowInternals::ReleaseHoverWithin(*w, &object);
  }
}

}  // namespace gui
