/*
 * Pop-ups are widgets whose renderer draws a themed background rectangle under the content, both
 * filling the pop-up. A pop-up starts hidden. Show and ShowAtPosition give it the content's
 * minimum size unless Resize set one, then show it, add it as an overlay of its window and lay it
 * out. Hide removes the overlay, and a pop-up whose window is gone is never shown.
 */
#include "gui/popup.h"

#include <algorithm>
#include <utility>

#include "gui/canvas.h"
#include "gui/window.h"
#include "gui/window_internal.h"

namespace gui {
namespace {

class PopUpRenderer : public WidgetRenderer {
 public:
  explicit PopUpRenderer(PopUp& p) : popUp_(p), bg_(std::make_shared<Rectangle>()) {}
  void Layout(gui::Size size) override {
    bg_->Move({});
    bg_->Resize(size);
    if (auto c = popUp_.Content()) {
      c->Move({});
      c->Resize(size);
    }
  }
  gui::Size MinSize() override { return popUp_.Content() ? popUp_.Content()->MinSize() : gui::Size{}; }
  void Refresh() override {
    bg_->FillColor = ThemeColor(&popUp_, "overlayBackground");
    bg_->StrokeColor = ThemeColor(&popUp_, "inputBorder");
    bg_->StrokeWidth = 1;
    bg_->CornerRadius = ThemeSize(&popUp_, "inputRadius");
    Layout(popUp_.GetSize());
  }
  std::vector<CanvasObjectPtr> Objects() override {
    if (!popUp_.Content()) return {bg_};
    return {bg_, popUp_.Content()};
  }

 private:
  PopUp& popUp_;
  std::shared_ptr<Rectangle> bg_;
};

}  // namespace

PopUp::PopUp(CanvasObjectPtr content, std::weak_ptr<Window> window, bool modal)
    : content_(std::move(content)), window_(std::move(window)), modal_(modal) {
  // The base Hide marks it hidden at construction, so nothing draws it before Show.
  CanvasObject::Hide();
}

void PopUp::SetContent(CanvasObjectPtr content) {
  auto old = std::exchange(content_, std::move(content));
  // Only content that is really replaced gets ObjectLeftView, so a hovered widget inside it
  // receives MouseOut.
  if (old && old != content_) ObjectLeftView(*old);
  if (content_) content_->SetParent(weak_from_this().lock());
  Refresh();
}

void PopUp::Show() {
  auto w = window_.lock();
  if (!w) return;
  // CanvasObject::Resize leaves sized_ false, so the content's minimum size is measured again on
  // each Show.
  if (!sized_) CanvasObject::Resize(MinSize());
  if (modal_) {
    auto canvas = w->CanvasSize();
    auto size = GetSize();
    // Centres within the canvas, clamped at 0. Example: 800x600 canvas, 300x200 pop-up gives (250,
    // 200).
    Move({std::max(0.0f, (canvas.width - size.width) / 2), std::max(0.0f, (canvas.height - size.height) / 2)});
  }
  CanvasObject::Show();
  WindowInternals::AddOverlay(*w, std::static_pointer_cast<PopUp>(shared_from_this()));
  Widget::Resize(GetSize());
}

void PopUp::ShowAtPosition(Position position) {
  // The position is set even when the window is already gone.
  Move(position);
  auto w = window_.lock();
  if (!w) return;
  if (!sized_) CanvasObject::Resize(MinSize());
  CanvasObject::Show();
  WindowInternals::AddOverlay(*w, std::static_pointer_cast<PopUp>(shared_from_this()));
  Widget::Resize(GetSize());
}

void PopUp::Hide() {
  // Returns early when already hidden, so the overlay is removed only once.
  if (!Visible()) return;
  CanvasObject::Hide();
  if (auto w = window_.lock()) WindowInternals::RemoveOverlay(*w, this);
}

bool PopUp::Escaped() {
  // A handler takes precedence and consumes the key; a modal pop-up without one lets the key pass,
  // and a plain one hides.
  if (OnEscaped) {
    OnEscaped();
    return true;
  }
  if (modal_) return false;
  Hide();
  return true;
}

void PopUp::Resize(gui::Size size) {
  // Marks the size as explicit, so Show keeps it instead of measuring the content.
  sized_ = true;
  Widget::Resize(size);
}

std::unique_ptr<WidgetRenderer> PopUp::CreateRenderer() { return std::make_unique<PopUpRenderer>(*this); }

std::shared_ptr<PopUp> NewPopUp(CanvasObjectPtr content, const std::shared_ptr<Window>& window) {
  return std::make_shared<PopUp>(std::move(content), window, false);
}

std::shared_ptr<PopUp> NewModalPopUp(CanvasObjectPtr content, const std::shared_ptr<Window>& window) {
  return std::make_shared<PopUp>(std::move(content), window, true);
}

}  // namespace gui
