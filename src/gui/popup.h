// Pop-ups float above a window's content. A modal pop-up is centred, dims the window
// and blocks all input outside it (menu bar included) until code hides it. A non-modal
// pop-up sits at an explicit position and size; a tap outside it hides it and is
// consumed. Either gives the keyboard focus back, when it closes with the focus inside,
// to the control that had it when it opened. The window holds a shown pop-up: handlers
// inside it should capture the pop-up (and the window) weakly, or the cycle outlives it.
#pragma once

#include <functional>
#include <memory>

#include "gui/widget.h"

namespace gui {

class Window;

class PopUp : public Widget {
 public:
  PopUp(CanvasObjectPtr content, std::weak_ptr<Window> window, bool modal);

  CanvasObjectPtr Content() const { return content_; }
  void SetContent(CanvasObjectPtr content);
  bool Modal() const { return modal_; }
  std::shared_ptr<Window> GetWindow() const { return window_.lock(); }

  // Shows it on top of the window's other pop-ups (centred when modal).
  void Show() override;
  void ShowAtPosition(Position position);
  void Hide() override;
  // An explicit size; without one the pop-up takes its content's minimum size.
  void Resize(gui::Size size) override;
  bool HasExplicitSize() const { return sized_; }
  // Escape pressed while this pop-up is on top: a plain pop-up hides, a standard dialog
  // answers with its dismissing button; false passes the key on to the focused widget
  // (a modal pop-up stays until its code hides it).
  virtual bool Escaped();
  // When set, Escape on top of this pop-up calls it instead (a modal pop-up included).
  std::function<void()> OnEscaped;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  CanvasObjectPtr content_;
  std::weak_ptr<Window> window_;
  bool modal_;
  bool sized_ = false;
};

std::shared_ptr<PopUp> NewPopUp(CanvasObjectPtr content, const std::shared_ptr<Window>& window);
std::shared_ptr<PopUp> NewModalPopUp(CanvasObjectPtr content, const std::shared_ptr<Window>& window);

}  // namespace gui
