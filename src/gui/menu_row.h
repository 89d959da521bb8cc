// Internal: one tappable text row of a drop-down (menus and select boxes).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/widget.h"

namespace gui {

class MenuRow : public Widget, public Tappable, public Hoverable {
 public:
  MenuRow(std::string text, std::function<void()> action, bool disabled)
      : action_(std::move(action)), text_(std::move(text)), disabled_(disabled) {}
  const std::string& Text() const { return text_; }
  bool Disabled() const { return disabled_; }
  bool Hovered() const { return hovered_; }
  // Marked from the keyboard; drawn as the pointer's hover is.
  bool Marked() const { return marked_; }
  void SetMarked(bool marked);
  // Bold text, for menu titles in the bar.
  bool Bold = false;

  void Tapped(const PointEvent&) override;
  void MouseIn(const MouseEvent&) override;
  void MouseMoved(const MouseEvent&) override {}
  void MouseOut() override;
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  std::function<void()> action_;
  std::string text_;
  bool disabled_;
  bool hovered_ = false;
  bool marked_ = false;
};

}  // namespace gui
