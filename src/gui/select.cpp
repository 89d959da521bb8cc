/*
 * Draws a drop-down as a bordered box holding the selected text (or the placeholder) and an arrow
 * icon, and opens a pop-up list of the options on tap or on Space or Return. Every selection path,
 * whether from code, keys or a pop-up row, ends in Choose, which stores the text, refreshes and
 * calls OnChanged. Hover and focus are flags that only change the colours drawn at the next
 * Refresh.
 */
#include "gui/select.h"

#include <algorithm>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/menu_row.h"
#include "gui/popup.h"
#include "gui/window.h"

namespace gui {

class SelectRenderer : public WidgetRenderer {
 public:
  explicit SelectRenderer(Select& s)
      : select_(s), bg_(std::make_shared<Rectangle>()), text_(std::make_shared<Text>()),
        arrow_(std::make_shared<Image>()) {
    arrow_->FillMode = ImageFill::Contain;
  }
  void Layout(gui::Size size) override {
    bg_->Move({});
    bg_->Resize(size);
    float pad = ThemeSize(&select_, "innerPadding");
    float icon = ThemeSize(&select_, "iconInlineSize");
    auto t = text_->MinSize();
    text_->Move({pad, (size.height - t.height) / 2});
    // The text gets what is left after the left padding, the gap before the arrow, the right
    // padding and the icon, and never less than 0.
    text_->Resize({std::max(0.0f, size.width - 3 * pad - icon), t.height});
    arrow_->Move({size.width - pad - icon, (size.height - icon) / 2});
    arrow_->Resize({icon, icon});
  }
  // Measures by putting each option, and then the placeholder, into the shared text object;
  // Refresh afterwards puts back the text that should be shown.
  gui::Size MinSize() override {
    float pad = ThemeSize(&select_, "innerPadding");
    float icon = ThemeSize(&select_, "iconInlineSize");
    float width = 0;
    for (auto& o : select_.Options()) {
      text_->Content = o;
      width = std::max(width, text_->MinSize().width);
    }
    text_->Content = select_.PlaceHolder;
    width = std::max(width, text_->MinSize().width);
    Refresh();
    return {width + icon + 3 * pad, std::max(text_->MinSize().height, icon) + 2 * pad};
  }
  void Refresh() override {
    auto theme = ThemeOf(&select_);
    auto v = AppVariant();
    bool empty = select_.Selected().empty();
    text_->Content = empty ? select_.PlaceHolder : select_.Selected();
    text_->TextSize = theme->Size("text");
    text_->Color = theme->Color(select_.Disabled() ? "disabled" : (empty ? "placeholder" : "foreground"), v);
    auto bg = theme->Color("inputBackground", v);
    // Hover tints the background only while the select is enabled.
    if (select_.hovered_ && !select_.Disabled()) bg = Blend(bg, theme->Color("hover", v));
    bg_->FillColor = bg;
    bg_->StrokeColor = theme->Color(select_.focused_ ? "primary" : "inputBorder", v);
    bg_->StrokeWidth = theme->Size("inputBorder");
    bg_->CornerRadius = theme->Size("inputRadius");
    arrow_->Resource = theme->Icon("menuDropDown");
    Layout(select_.GetSize());
  }
  std::vector<CanvasObjectPtr> Objects() override { return {bg_, text_, arrow_}; }

 private:
  Select& select_;
  std::shared_ptr<Rectangle> bg_;
  std::shared_ptr<Text> text_;
  std::shared_ptr<Image> arrow_;
};

void Select::SetOptions(std::vector<std::string> options) {
  options_ = std::move(options);
  // The selection is dropped when it is no longer an option, so Selected never names a missing
  // option.
  if (std::find(options_.begin(), options_.end(), selected_) == options_.end()) selected_.clear();
  Refresh();
}

int Select::SelectedIndex() const {
  auto it = std::find(options_.begin(), options_.end(), selected_);
  // An empty selection gives -1 even when "" is itself one of the options.
  return selected_.empty() || it == options_.end() ? -1 : static_cast<int>(it - options_.begin());
}

void Select::SetSelected(const std::string& text) {
  if (std::find(options_.begin(), options_.end(), text) == options_.end()) return;
  Choose(text);
}

void Select::SetSelectedIndex(int index) {
  if (index < 0 || index >= static_cast<int>(options_.size())) return;
  Choose(options_[static_cast<size_t>(index)]);
}

void Select::ClearSelected() { Choose(""); }

// The display is refreshed before OnChanged runs. The handler is called through a copy, and a
// shared pointer keeps the widget alive for the call, so the handler may reassign OnChanged or
// release the widget while it runs.
void Select::Choose(const std::string& text) {
  selected_ = text;
  Refresh();
  if (OnChanged) {
    auto keep = weak_from_this().lock();
    auto handler = OnChanged;
    handler(selected_);
  }
}

void Select::Tapped(const PointEvent&) {
  if (Disabled() || options_.empty()) return;
  App* app = App::Current();
  if (!app) return;
  auto self = std::static_pointer_cast<Select>(shared_from_this());
  for (auto& w : app->Windows()) {
    // Only the first window holding this select gets the pop-up.
    if (!w->Holds(this)) continue;
    auto pos = w->AbsolutePositionOf(this);
    Objects rows;
    std::weak_ptr<Select> weak = self;
    for (auto& option : options_) {
      rows.push_back(std::make_shared<MenuRow>(
          option,
          [weak, option] {
            // A row holds the select only weakly, so an open pop-up does not keep a released
            // select alive; choosing a row closes the pop-up first.
            if (auto s = weak.lock()) {
              if (s->popUp_) s->popUp_->Hide();
              s->popUp_.reset();
              s->Choose(option);
            }
          },
          false));
    }
    // Tapping again replaces any pop-up already open.
    if (popUp_) popUp_->Hide();
    popUp_ = NewPopUp(NewVBox(rows), w);
    auto min = popUp_->MinSize();
    // The list is at least as wide as the select and is placed just below it.
    popUp_->Resize({std::max(min.width, GetSize().width), min.height});
    popUp_->ShowAtPosition({pos.x, pos.y + GetSize().height});
    return;
  }
}

void Select::FocusGained() {
  focused_ = true;
  Refresh();
}

void Select::FocusLost() {
  focused_ = false;
  Refresh();
}

void Select::TypedKey(const KeyEvent& event) {
  if (Disabled() || options_.empty()) return;
  int i = SelectedIndex();
  // With nothing selected (-1), Down picks the first option; on the last option it picks that
  // option again, which still calls OnChanged.
  if (event.name == "Down") SetSelectedIndex(std::min(i + 1, static_cast<int>(options_.size()) - 1));
  // From -1 this gives max(-2, 0) = 0, so Up also picks the first option.
  if (event.name == "Up") SetSelectedIndex(std::max(i - 1, 0));
  if (event.name == "Space" || event.name == "Return") Tapped({});
}

void Select::MouseIn(const MouseEvent&) {
  hovered_ = true;
  Refresh();
}

void Select::MouseOut() {
  hovered_ = false;
  Refresh();
}

std::unique_ptr<WidgetRenderer> Select::CreateRenderer() { return std::make_unique<SelectRenderer>(*this); }

std::shared_ptr<Select> NewSelect(std::vector<std::string> options, std::function<void(const std::string&)> onChanged) {
  return std::make_shared<Select>(std::move(options), std::move(onChanged));
}

}  // namespace gui
