// The menu bar from the keyboard, as Windows users know it: F10 or a lone Alt marks the
// first title, Alt and a title's letter opens that menu, arrows move, Return or Space
// opens and runs, Escape steps back, and another window taking the keyboard lets go. Inert
// while a modal pop-up is shown.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "gui/app.h"
#include "gui/menu.h"
#include "gui/menu_row.h"
#include "gui/popup.h"
#include "gui/window.h"

namespace gui {
namespace {

bool Activates(const std::string& name) { return name == "Return" || name == "Enter" || name == "Space"; }

std::shared_ptr<MenuRow> RowAt(const std::vector<std::weak_ptr<CanvasObject>>& rows, int index) {
  if (index < 0 || static_cast<size_t>(index) >= rows.size()) return nullptr;
  return std::dynamic_pointer_cast<MenuRow>(rows[static_cast<size_t>(index)].lock());
}

}  // namespace

bool Window::ModalShown() const {
  return std::any_of(overlays_.begin(), overlays_.end(), [](const auto& p) { return p->Modal(); });
}

bool Window::MenuKey(const KeyEvent& event) {
  auto titles = MenuBarTitles();
  if (ModalShown() || titles.empty()) {
    if (menuMode_ != MenuMode::off) LeaveMenuBar();
    return false;
  }
  const std::string& key = event.name;
  if (key == "F10" && !event.shift) {
    if (menuMode_ == MenuMode::off) {
      EnterMenuBar();
    } else {
      LeaveMenuBar();
    }
    return true;
  }
  // A title's letter opens it: with Alt held, or alone while the bar has the keyboard.
  if (key.size() == 1 && (event.alt || menuMode_ == MenuMode::bar)) {
    std::vector<std::string> labels;
    for (auto& m : menu_->Items) labels.push_back(m ? m->Label : "");
    auto letters = MenuMnemonics(labels);
    auto it = std::find(letters.begin(), letters.end(), key[0]);
    if (it == letters.end()) return menuMode_ != MenuMode::off;
    OpenMenuFromKeys(static_cast<size_t>(it - letters.begin()), false);
    return true;
  }
  size_t count = titles.size();
  switch (menuMode_) {
    case MenuMode::off:
      return false;
    case MenuMode::bar:
      if (key == "Left" || key == "Right") {
        markedTitle_ = (markedTitle_ + (key == "Left" ? count - 1 : 1)) % count;
        ShowMenuMarks();
      } else if (key == "Down" || key == "Up" || Activates(key)) {
        OpenMenuFromKeys(markedTitle_, key == "Up");
      } else if (key == "Escape") {
        LeaveMenuBar();
      }
      return true;
    case MenuMode::open:
      if (key == "Up" || key == "Down") {
        MoveMenuMark(key == "Up" ? -1 : 1);
      } else if (key == "Left" || key == "Right") {
        OpenMenuFromKeys((markedTitle_ + (key == "Left" ? count - 1 : 1)) % count, false);
      } else if (Activates(key)) {
        if (auto row = RowAt(openRows_, markedItem_)) row->Tapped({});
      } else if (key == "Escape") {
        CloseMenuToBar();
      }
      return true;
  }
  return false;
}

void Window::HandleKeyUp(const std::string& name) {
  if (closed_ || name != "Alt" || !std::exchange(altAlone_, false)) return;
  LayoutNow();
  if (ModalShown() || MenuBarTitles().empty()) return;
  if (menuMode_ == MenuMode::off) {
    EnterMenuBar();
  } else {
    LeaveMenuBar();
  }
}

void Window::HandleFocusLost() {
  altAlone_ = false;
  // A press the user has not finished ends without effect, as on Windows: the release the
  // platform sends for a held button, or the real one later, finds nothing to tap.
  press_ = {};
  if (!closed_ && menuMode_ != MenuMode::off) LeaveMenuBar();
}

void Window::EnterMenuBar() {
  // Drop-downs close: the keyboard is the bar's now.
  for (auto& p : std::vector(overlays_)) {
    if (!p->Modal()) p->Hide();
  }
  focusBeforeMenu_ = focused_;
  Unfocus();
  menuMode_ = MenuMode::bar;
  markedTitle_ = 0;
  ShowMenuMarks();
  app_.RequestRedraw();
}

void Window::LeaveMenuBar() {
  menuMode_ = MenuMode::off;
  if (auto open = std::exchange(openMenu_, {}).lock()) {
    openRows_.clear();
    open->Hide();
  }
  markedItem_ = -1;
  ShowMenuMarks();
  // Back to the widget that had focus, unless something else has taken it meanwhile.
  auto before = std::exchange(focusBeforeMenu_, {}).lock();
  if (before && !focused_.lock()) {
    auto chain = FocusChain();
    if (std::find(chain.begin(), chain.end(), before) != chain.end()) Focus(before);
  }
  app_.RequestRedraw();
}

void Window::CloseMenuToBar() {
  menuMode_ = MenuMode::bar;
  if (auto open = std::exchange(openMenu_, {}).lock()) open->Hide();
  openRows_.clear();
  markedItem_ = -1;
  ShowMenuMarks();
}

void Window::OpenMenuFromKeys(size_t index, bool markLast) {
  if (menuMode_ == MenuMode::off) EnterMenuBar();
  CloseMenuToBar();
  OpenMenu(index);
  if (menuMode_ == MenuMode::open) MoveMenuMark(markLast ? -1 : 1);
}

void Window::MoveMenuMark(int step) {
  int count = static_cast<int>(openRows_.size());
  // From no mark, Down goes to the first item and Up to the last.
  int from = markedItem_ >= 0 ? markedItem_ : (step > 0 ? -1 : 0);
  // Disabled items are passed over; with none enabled nothing is marked.
  for (int i = 1; i <= count; ++i) {
    int at = (from + step * i + 2 * count) % count;
    if (auto row = RowAt(openRows_, at); row && !row->Disabled()) {
      markedItem_ = at;
      break;
    }
  }
  ShowMenuMarks();
}

void Window::ShowMenuMarks() {
  auto titles = MenuBarTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (auto row = std::dynamic_pointer_cast<MenuRow>(titles[i])) {
      row->SetMarked(menuMode_ != MenuMode::off && i == markedTitle_);
    }
  }
  for (size_t i = 0; i < openRows_.size(); ++i) {
    if (auto row = RowAt(openRows_, static_cast<int>(i))) row->SetMarked(static_cast<int>(i) == markedItem_);
  }
  app_.RequestRedraw();
}

void Window::MenuClosed(const PopUp* popUp) {
  auto open = openMenu_.lock();
  if (!open || open.get() != popUp) return;
  openMenu_.reset();
  openRows_.clear();
  markedItem_ = -1;
  // Closed by a tap or by running an item: the bar lets go too.
  if (menuMode_ == MenuMode::open) LeaveMenuBar();
}

void Window::MarkHoveredMenuRow(const CanvasObjectPtr& hovered) {
  if (!hovered) return;
  for (size_t i = 0; i < openRows_.size(); ++i) {
    if (openRows_[i].lock() == hovered && !RowAt(openRows_, static_cast<int>(i))->Disabled()) {
      markedItem_ = static_cast<int>(i);
      ShowMenuMarks();
      return;
    }
  }
  if (menuMode_ != MenuMode::bar) return;
  auto titles = MenuBarTitles();
  if (auto it = std::find(titles.begin(), titles.end(), hovered); it != titles.end()) {
    markedTitle_ = static_cast<size_t>(it - titles.begin());
    ShowMenuMarks();
  }
}

}  // namespace gui
