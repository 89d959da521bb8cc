// Vertical scroll container: clips its content and scrolls with the wheel. While the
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

  void Scrolled(const ScrollEvent& event) override;
  bool ClipsChildren() const override { return true; }
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  friend class ScrollRenderer;
  CanvasObjectPtr content_;
  gui::Size min_{-1, -1};
  float offset_ = 0;
};

std::shared_ptr<Scroll> NewVScroll(CanvasObjectPtr content);

}  // namespace gui
