// Push button with text and/or icon; importance selects its colours; hover, pressed
// and focus looks; Space and Return tap a focused button.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/resource.h"
#include "gui/widget.h"

namespace gui {

class Animation;

// Medium comes first in the list and is the default value of Importance.
enum class Importance { Medium, Low, High, Danger, Warning, Success };

// Tracks its own hover, focus and pressed state from the input callbacks and redraws after each
// change.
class Button : public DisableableWidget, public Tappable, public Focusable, public Hoverable {
 public:
  // icon may be null, and onTapped may be empty; Tapped checks it before calling it.
  Button(std::string text, ResourcePtr icon, std::function<void()> onTapped)
      : OnTapped(std::move(onTapped)), text_(std::move(text)), icon_(std::move(icon)) {}

  // Read only on Refresh, so a change takes effect when the button is next refreshed.
  gui::Importance Importance = gui::Importance::Medium;
  // Called after the pressed look is set and its animation has started.
  std::function<void()> OnTapped;

  void SetText(std::string text);
  const std::string& Text() const { return text_; }
  void SetIcon(ResourcePtr icon);
  ResourcePtr Icon() const { return icon_; }

  bool Hovered() const { return hovered_; }
  bool Focused() const { return focused_; }
  bool Pressed() const { return pressed_; }

  void Tapped(const PointEvent& event) override;
  void FocusGained() override;
  void FocusLost() override;
  // Typed characters are ignored; only named keys in TypedKey tap the button.
  void TypedRune(char32_t) override {}
  void TypedKey(const KeyEvent& event) override;
  void MouseIn(const MouseEvent& event) override;
  // Movement inside the button changes nothing; only entering and leaving change the hover state.
  void MouseMoved(const MouseEvent&) override {}
  void MouseOut() override;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  std::string text_;
  ResourcePtr icon_;
  bool hovered_ = false;
  bool focused_ = false;
  bool pressed_ = false;
  // Created on the first tap and reused for every later one.
  std::shared_ptr<Animation> pressAnimation_;
};

std::shared_ptr<Button> NewButton(std::string text, std::function<void()> onTapped);
std::shared_ptr<Button> NewButtonWithIcon(std::string text, ResourcePtr icon, std::function<void()> onTapped);

}  // namespace gui
