#include "gui/scroll.h"

#include <algorithm>
#include <utility>

#include "gui/canvas.h"
#include "gui/layout.h"

namespace gui {

class ScrollRenderer : public WidgetRenderer {
 public:
  explicit ScrollRenderer(Scroll& s) : scroll_(s), bar_(std::make_shared<Rectangle>()) {}

  void Layout(gui::Size size) override {
    auto& content = scroll_.content_;
    if (!content) return;
    // Whether the content fits is judged at the whole width; content that does not is laid
    // out beside the bar's gutter, where wrapped text may grow taller still.
    float width = size.width;
    float contentHeight = MinSizeForWidth(content, width).height;
    const bool scrolls = contentHeight > size.height + 0.5f && size.height > 0;
    if (scrolls) {
      width = std::max(0.0f, size.width - ThemeSize(&scroll_, "scrollBar"));
      contentHeight = MinSizeForWidth(content, width).height;
    }
    contentHeight = std::max(size.height, contentHeight);
    // Laid out before it is placed, so that what is to be kept in view is where it will be.
    content->Resize({width, contentHeight});
    if (auto kept = scroll_.kept_.lock()) {
      scroll_.offset_ = scroll_.OffsetShowing(*kept, scroll_.offset_, size.height);
      if (std::exchange(scroll_.keptOnce_, false)) scroll_.kept_.reset();
    }
    scroll_.offset_ = std::clamp(scroll_.offset_, 0.0f, contentHeight - size.height);
    content->Move({0, -scroll_.offset_});
    if (scrolls) {
      float thick = ThemeSize(&scroll_, "scrollBarSmall");
      float h = std::max(thick * 4, size.height * size.height / contentHeight);
      float y = (size.height - h) * scroll_.offset_ / (contentHeight - size.height);
      bar_->Move({size.width - thick - 1, y});
      bar_->Resize({thick, h});
      bar_->Show();
    } else {
      bar_->Hide();
    }
  }

  gui::Size MinSize() override {
    gui::Size m = scroll_.content_ ? scroll_.content_->MinSize() : gui::Size{};
    // Room for the content beside the gutter, should it scroll.
    m.width += ThemeSize(&scroll_, "scrollBar");
    m.height = 32;
    if (scroll_.min_.width >= 0) m = scroll_.min_;
    return m;
  }

  void Refresh() override {
    bar_->FillColor = ThemeColor(&scroll_, "scrollBar");
    bar_->CornerRadius = ThemeSize(&scroll_, "scrollBarSmall") / 2;
    Layout(scroll_.GetSize());
  }

  std::vector<CanvasObjectPtr> Objects() override {
    if (!scroll_.content_) return {bar_};
    return {scroll_.content_, bar_};
  }

 private:
  Scroll& scroll_;
  std::shared_ptr<Rectangle> bar_;
};

void Scroll::SetMinSize(gui::Size size) {
  min_ = size;
  Refresh();
}

void Scroll::ScrollToTop() { ScrollToOffset(0); }
void Scroll::ScrollToBottom() { ScrollToOffset(1e9f); }

void Scroll::ScrollToOffset(float offset) {
  kept_.reset();
  offset_ = std::max(0.0f, offset);
  Refresh();
}

void Scroll::ScrollIntoView(const CanvasObjectPtr& object) {
  kept_ = object;
  keptOnce_ = true;
  Refresh();
}

void Scroll::KeepInView(const CanvasObjectPtr& object) {
  kept_ = object;
  keptOnce_ = false;
  Refresh();
}

float Scroll::OffsetShowing(const CanvasObject& object, float offset, float height) const {
  if (height <= 0 || !content_) return offset;
  float top = 0;
  // Up the parents to the content: the object's place in it, if it is shown there.
  CanvasObjectPtr hold;
  for (const CanvasObject* o = &object; o != content_.get(); o = hold.get()) {
    if (!o->Visible()) return offset;
    top += o->GetPosition().y;
    hold = o->Parent();
    if (!hold) return offset;
  }
  float bottom = top + object.GetSize().height;
  if (bottom - offset > height) offset = bottom - height;
  return std::min(offset, top);
}

void Scroll::Scrolled(const ScrollEvent& event) { ScrollToOffset(offset_ - event.dy * 20); }

std::unique_ptr<WidgetRenderer> Scroll::CreateRenderer() { return std::make_unique<ScrollRenderer>(*this); }

std::shared_ptr<Scroll> NewVScroll(CanvasObjectPtr content) { return std::make_shared<Scroll>(std::move(content)); }

}  // namespace gui
