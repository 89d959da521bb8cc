// Vertical scroll container: clips its content and scrolls with the wheel, or to show an
// object inside it (the window does so for a control taking the focus). While the
// content is taller than the view, a "scrollBar" indicator is drawn in a gutter of the
// theme's "scrollBar" size at the right, and the content is laid out beside it.
#pragma once

#include <memory>

#include "gui/widget.h"

namespace gui {

class Scroll : public Widget, public Scrollable {
 public:
  explicit Scroll(CanvasObjectPtr content) : content_(std::move(content)) {}

  CanvasObjectPtr Content() const { return content_; }
  // Overrides the default minimum size (the content's width and the gutter, by 32).
  void SetMinSize(gui::Size size);
  float Offset() const { return offset_; }
  void ScrollToTop();
  void ScrollToBottom();
  void ScrollToOffset(float offset);
  // Scrolls by the least distance that shows `object`, which lies inside the content (the
  // top of one taller than the view).
  void ScrollIntoView(const CanvasObjectPtr& object);
  // As ScrollIntoView, and again at every layout while its place or the content's height
  // changes, until the wheel or code scrolls elsewhere; nullptr keeps nothing in view.
  void KeepInView(const CanvasObjectPtr& object);

  void Scrolled(const ScrollEvent& event) override;
  bool ClipsChildren() const override { return true; }
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  friend class ScrollRenderer;
  // The offset nearest `offset` at which `object` shows in a view `height` high; `offset`
  // when the object is not shown inside the content.
  float OffsetShowing(const CanvasObject& object, float offset, float height) const;
  CanvasObjectPtr content_;
  gui::Size min_{-1, -1};
  float offset_ = 0;
  std::weak_ptr<CanvasObject> kept_;
  bool keptOnce_ = false;
};

std::shared_ptr<Scroll> NewVScroll(CanvasObjectPtr content);

}  // namespace gui
