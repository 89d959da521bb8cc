// The tappable, focusable card that shows one drive, or the invitation to choose one:
// the creator view's main tile and each row of the drive picker.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "gui/widget.h"
#include "safety/device.h"

namespace ui {

class driveTile final : public gui::DisableableWidget,
                        public gui::Tappable,
                        public gui::Focusable,
                        public gui::Hoverable {
 public:
  // Called on a tap, Space or Return while the tile is enabled.
  std::function<void()> OnTapped;
  bool picker = false;    // a row of the drive picker
  bool selected = false;  // the picker row of the selected drive
  bool empty = false;     // the last scan found no eligible drive
  bool scanning = false;  // a visible scan is running
  // Whoever sets one of the four flags above calls Refresh afterwards.

  // The tile keeps its own copy: the caller may replace its record at any time.
  void SetDevice(std::optional<safety::Device> device);
  // The drive shown, or nullptr for the invitation.
  const safety::Device* Device() const { return device_ ? &*device_ : nullptr; }
  bool Focused() const { return focused_; }
  bool Hovered() const { return hovered_; }

  void Tapped(const gui::PointEvent& event) override;
  void TypedKey(const gui::KeyEvent& event) override;
  void TypedRune(char32_t rune) override;
  void FocusGained() override;
  void FocusLost() override;
  void MouseIn(const gui::MouseEvent& event) override;
  void MouseMoved(const gui::MouseEvent& event) override;
  void MouseOut() override;

  std::unique_ptr<gui::WidgetRenderer> CreateRenderer() override;

 private:
  void activate();

  std::optional<safety::Device> device_;
  bool focused_ = false;
  bool hovered_ = false;
};

std::shared_ptr<driveTile> newDriveTile();

// The picker row's subtitle after "USB drive / ": a serial of up to six bytes whole,
// a longer one as "…" and its last six, an empty one as the path's last element.
std::string pickerSerialText(const safety::Device& device);

}  // namespace ui
