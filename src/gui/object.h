// The base of everything on a canvas: primitives, widgets and containers. Objects are
// held by std::shared_ptr; the toolkit touches them only on the GUI thread.
#pragma once

#include <memory>
#include <vector>

#include "gui/display_list.h"
#include "gui/geometry.h"

namespace gui {

class CanvasObject;
using CanvasObjectPtr = std::shared_ptr<CanvasObject>;

class CanvasObject : public std::enable_shared_from_this<CanvasObject> {
 public:
  CanvasObject() = default;
  CanvasObject(const CanvasObject&) = delete;
  CanvasObject& operator=(const CanvasObject&) = delete;
  virtual ~CanvasObject() = default;

  virtual gui::Size MinSize() = 0;
  // Containers and widgets lay their insides out again on every resize.
  virtual void Resize(gui::Size size);
  virtual void Move(Position position);
  gui::Size GetSize() const { return size_; }
  Position GetPosition() const { return position_; }

  bool Visible() const { return visible_; }
  virtual void Show();
  virtual void Hide();

  // Asks for a new frame; widgets also update their renderer first.
  virtual void Refresh();

  // The objects drawn inside this one, first drawn first (containers, widgets).
  virtual std::vector<CanvasObjectPtr> Children() { return {}; }
  // Appends this object's own drawing (not its children's) at absolute `origin`.
  virtual void Paint(DisplayList& list, Position origin);
  // Containers that clip their children (scrolling) answer true.
  virtual bool ClipsChildren() const { return false; }

  // The container or widget this object was last placed in; set by the toolkit.
  CanvasObjectPtr Parent() const { return parent_.lock(); }
  void SetParent(const CanvasObjectPtr& parent) { parent_ = parent; }

 private:
  Position position_;
  gui::Size size_;
  bool visible_ = true;
  std::weak_ptr<CanvasObject> parent_;
};

// Asks every open window for a new frame; safe on the GUI thread only.
void RequestRedraw();
// Tells every open window that `object` was hidden or taken out of its place, so that
// a hovered widget inside it gets its MouseOut now; GUI thread only.
void ObjectLeftView(const CanvasObject& object);

}  // namespace gui
