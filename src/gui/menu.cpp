/*
 * Builds menu items, menus and main menus, picks Alt letters for menu titles, and implements the
 * drop-down row widget. A MenuRow keeps its hover, keyboard mark and disabled state, and each
 * change calls Refresh. Refresh makes its renderer re-read the text, theme colours and sizes into
 * a background rectangle and a text object, then lay them out again. Menu and MainMenu refresh
 * only by asking for a new frame.
 */
#include "gui/menu.h"

#include <algorithm>

#include "gui/canvas.h"
#include "gui/menu_row.h"

namespace gui {

void Menu::Refresh() { RequestRedraw(); }
void MainMenu::Refresh() { RequestRedraw(); }

std::shared_ptr<MenuItem> NewMenuItem(std::string label, std::function<void()> action) {
  auto item = std::make_shared<MenuItem>();
  item->Label = std::move(label);
  item->Action = std::move(action);
  return item;
}

std::shared_ptr<Menu> NewMenu(std::string label, std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = std::make_shared<Menu>();
  menu->Label = std::move(label);
  menu->Items = std::move(items);
  return menu;
}

std::shared_ptr<MainMenu> NewMainMenu(std::vector<std::shared_ptr<Menu>> menus) {
  auto main = std::make_shared<MainMenu>();
  main->Items = std::move(menus);
  return main;
}

// Each title adds exactly one entry, so the result lines up with the titles by index. A lower-case
// ASCII letter is upper-cased first; anything else, or a letter already chosen, is skipped.
// Example: "File", "Format" gives 'F' then 'O'; a title of digits only gives 0.
std::vector<char> MenuMnemonics(const std::vector<std::string>& titles) {
  std::vector<char> out;
  for (const auto& title : titles) {
    char chosen = 0;
    for (char c : title) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 'A' || c > 'Z' || std::find(out.begin(), out.end(), c) != out.end()) continue;
      chosen = c;
      break;
    }
    out.push_back(chosen);
  }
  return out;
}

namespace {

class MenuRowRenderer : public WidgetRenderer {
 public:
  explicit MenuRowRenderer(MenuRow& row)
      : row_(row), bg_(std::make_shared<Rectangle>()), text_(std::make_shared<Text>()) {}
  void Layout(gui::Size size) override {
    bg_->Move({});
    bg_->Resize(size);
    float pad = ThemeSize(&row_, "innerPadding");
    auto t = text_->MinSize();
    text_->Move({pad, (size.height - t.height) / 2});
    text_->Resize({std::max(0.0f, size.width - 2 * pad), t.height});
  }
  // The text gets the full padding on both sides but only one padding in total vertically.
  // Example: text 40x16 with padding 4 gives 48x20, and Layout then puts 2 above the text.
  gui::Size MinSize() override {
    float pad = ThemeSize(&row_, "innerPadding");
    auto t = text_->MinSize();
    return {t.width + 2 * pad, t.height + pad};
  }
  void Refresh() override {
    text_->Content = row_.Text();
    text_->TextSize = ThemeSize(&row_, "text");
    text_->TextStyle.bold = row_.Bold;
    text_->Color = ThemeColor(&row_, row_.Disabled() ? "disabled" : "foreground");
    // Hover and keyboard mark look the same; a disabled row never lights and gets a default Color
    // background instead.
    bool lit = (row_.Hovered() || row_.Marked()) && !row_.Disabled();
    bg_->FillColor = lit ? ThemeColor(&row_, "hover") : gui::Color{};
    bg_->CornerRadius = ThemeSize(&row_, "selectionRadius");
    // Lays out again at the row's current size, since new text can change the text height while
    // the row's size stays the same.
    Layout(row_.GetSize());
  }
  std::vector<CanvasObjectPtr> Objects() override { return {bg_, text_}; }

 private:
  MenuRow& row_;
  std::shared_ptr<Rectangle> bg_;
  std::shared_ptr<Text> text_;
};

}  // namespace

void MenuRow::Tapped(const PointEvent&) {
  if (disabled_ || !action_) return;
  // keep holds the row alive, when a shared_ptr owns it, and action is a copy, so the call runs to
  // its end even if the action drops the row and destroys action_.
  auto keep = weak_from_this().lock();
  auto action = action_;
  action();
}

void MenuRow::MouseIn(const MouseEvent&) {
  hovered_ = true;
  Refresh();
}

void MenuRow::SetMarked(bool marked) {
  // An unchanged mark returns early, so repeated keyboard moves do not request frames.
  if (marked_ == marked) return;
  marked_ = marked;
  Refresh();
}

void MenuRow::MouseOut() {
  hovered_ = false;
  Refresh();
}

std::unique_ptr<WidgetRenderer> MenuRow::CreateRenderer() { return std::make_unique<MenuRowRenderer>(*this); }

}  // namespace gui
