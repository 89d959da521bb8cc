// Drop-down selection of one text among options. Selecting an option (by tap or by
// code) or clearing the selection calls OnChanged every time, even without a change.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/widget.h"

namespace gui {

class PopUp;

class Select : public DisableableWidget, public Tappable, public Focusable, public Hoverable {
 public:
  Select(std::vector<std::string> options, std::function<void(const std::string&)> onChanged)
      : OnChanged(std::move(onChanged)), options_(std::move(options)) {}

  std::function<void(const std::string&)> OnChanged;
  std::string PlaceHolder = "(Select one)";

  const std::vector<std::string>& Options() const { return options_; }
  // Keeps the selected text only if it is still an option (without calling OnChanged).
  void SetOptions(std::vector<std::string> options);
  const std::string& Selected() const { return selected_; }
  int SelectedIndex() const;
  // Ignored when `text` is not an option.
  void SetSelected(const std::string& text);
  void SetSelectedIndex(int index);
  void ClearSelected();

  void Tapped(const PointEvent& event) override;
  void FocusGained() override;
  void FocusLost() override;
  void TypedRune(char32_t) override {}
  void TypedKey(const KeyEvent& event) override;
  void MouseIn(const MouseEvent& event) override;
  void MouseMoved(const MouseEvent&) override {}
  void MouseOut() override;

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  void Choose(const std::string& text);
  std::vector<std::string> options_;
  std::string selected_;
  bool hovered_ = false;
  bool focused_ = false;
  std::shared_ptr<PopUp> popUp_;
  friend class SelectRenderer;
};

std::shared_ptr<Select> NewSelect(std::vector<std::string> options, std::function<void(const std::string&)> onChanged);

}  // namespace gui
