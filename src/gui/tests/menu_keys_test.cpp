// The menu bar from the keyboard through the headless driver: F10 and a lone Alt, Alt and
// a title's letter, arrows, Return, Space and Escape, the mouse in between, modal
// pop-ups, and how marked titles and items are drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/container.h"
#include "gui/headless.h"
#include "gui/label.h"
#include "gui/menu.h"
#include "gui/menu_row.h"
#include "gui/popup.h"
#include "gui/window.h"

namespace gui {
namespace {

class MenuKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = app->NewWindow("menu keys");
    button = NewButton("Create", [this] { ran.push_back("button"); });
    window->SetContent(NewVBox({button, NewLabel("below")}));
    auto odd = NewMenuItem("Not now", [this] { ran.push_back("not now"); });
    odd->Disabled = true;
    window->SetMainMenu(
        NewMainMenu({NewMenu("USB", {NewMenuItem("Check selected USB access", [this] { ran.push_back("usb"); })}),
                     NewMenu("Release", {NewMenuItem("Production", [this] { ran.push_back("production"); }), odd,
                                         NewMenuItem("Staging", [this] { ran.push_back("staging"); })})}));
    window->Resize({400, 300});
    driver().Focus(button);
  }
  HeadlessDriver& driver() { return *app->Headless(); }

  // One step of the user: "alt" is Alt pressed and released alone, "<alt" and ">alt" Alt
  // pressed and let go, "alt+U" Alt and U, "scroll" the wheel, "tap:TEXT" and
  // "hover:TEXT" the pointer on a title or item, "away" another window taking the
  // keyboard (Alt+Tab), "tap-elsewhere" a tap in an empty corner of the window; anything
  // else is a key's name.
  void Do(const std::string& step) {
    if (step == "away") {
      driver().LoseFocus();
    } else if (step == "alt") {
      driver().KeyDown({.name = "Alt"});
      driver().KeyUp("Alt");
    } else if (step == "<alt") {
      driver().KeyDown({.name = "Alt"});
    } else if (step == ">alt") {
      driver().KeyUp("Alt");
    } else if (step.starts_with("alt+")) {
      driver().KeyDown({.name = step.substr(4), .alt = true});
    } else if (step == "scroll") {
      driver().Scroll({200, 200}, 1);
    } else if (step.starts_with("tap:")) {
      driver().Tap(Row(step.substr(4)));
    } else if (step == "tap-elsewhere") {
      driver().TapAt({390, 290});
    } else if (step.starts_with("hover:")) {
      driver().Hover(Row(step.substr(6)));
    } else {
      driver().TypeKey(step);
    }
  }
  // The title or the open menu's item with this text.
  CanvasObjectPtr Row(const std::string& text) {
    for (auto& t : window->MenuBarTitles()) {
      if (HeadlessDriver::TextOf(t) == text) return t;
    }
    return driver().FindByText(text);
  }
  // The marked title's and item's texts ("" for none).
  std::string MarkedTitle() {
    for (auto& t : window->MenuBarTitles()) {
      if (auto row = std::dynamic_pointer_cast<MenuRow>(t); row && row->Marked()) return row->Text();
    }
    return "";
  }
  std::string MarkedItem() {
    std::string out;
    for (auto& o : window->Overlays()) {
      std::function<void(const CanvasObjectPtr&)> look = [&](const CanvasObjectPtr& c) {
        if (auto row = std::dynamic_pointer_cast<MenuRow>(c); row && row->Marked()) out = row->Text();
        for (auto& child : c->Children()) look(child);
      };
      look(o);
    }
    return out;
  }

  std::unique_ptr<App> app = NewHeadlessApp("test.menukeys");
  std::shared_ptr<Window> window;
  std::shared_ptr<Button> button;
  std::vector<std::string> ran;
};

TEST_F(MenuKeysTest, KeysWalkTheBarAndItsMenus) {
  struct Case {
    std::vector<std::string> steps;
    // Afterwards: the bar has the keyboard, the marked title and item, what ran, and
    // whether the button has focus again.
    bool active;
    std::string title;
    std::string item;
    std::vector<std::string> ran;
    bool buttonFocused;
  };
  const Case cases[] = {
      {{"F10"}, true, "USB", "", {}, false},
      {{"alt"}, true, "USB", "", {}, false},
      {{"F10", "Right"}, true, "Release", "", {}, false},
      {{"F10", "Left"}, true, "Release", "", {}, false},
      {{"F10", "Right", "Right"}, true, "USB", "", {}, false},
      {{"F10", "Down"}, true, "USB", "Check selected USB access", {}, false},
      {{"F10", "Right", "Return"}, true, "Release", "Production", {}, false},
      {{"F10", "Space"}, true, "USB", "Check selected USB access", {}, false},
      // Disabled items are passed over; the mark wraps; Up opens at the last item.
      {{"F10", "Right", "Down", "Down"}, true, "Release", "Staging", {}, false},
      {{"F10", "Right", "Down", "Down", "Down"}, true, "Release", "Production", {}, false},
      {{"F10", "Right", "Up"}, true, "Release", "Staging", {}, false},
      {{"F10", "Down", "Right"}, true, "Release", "Production", {}, false},
      {{"F10", "Down", "Return"}, false, "", "", {"usb"}, true},
      {{"F10", "Right", "Down", "Down", "Space"}, false, "", "", {"staging"}, true},
      // Escape closes the menu, a second one leaves the bar.
      {{"F10", "Down", "Escape"}, true, "USB", "", {}, false},
      {{"F10", "Down", "Escape", "Escape"}, false, "", "", {}, true},
      {{"F10", "Escape"}, false, "", "", {}, true},
      {{"F10", "F10"}, false, "", "", {}, true},
      {{"alt", "alt"}, false, "", "", {}, true},
      {{"F10", "Down", "alt"}, false, "", "", {}, true},
      // A title's letter: with Alt, or alone while the bar is marked.
      {{"alt+U"}, true, "USB", "Check selected USB access", {}, false},
      {{"alt+R"}, true, "Release", "Production", {}, false},
      {{"F10", "R"}, true, "Release", "Production", {}, false},
      {{"alt+X"}, false, "", "", {}, true},
      {{"R"}, false, "", "", {}, true},
      // Alt is not alone when another key or the wheel came between press and release.
      {{"<alt", "Down", ">alt"}, false, "", "", {}, true},
      {{"<alt", "scroll", ">alt"}, false, "", "", {}, true},
      {{"<alt", "alt+X", ">alt"}, false, "", "", {}, true},
      // The bar's keys never reach the focused button.
      {{"F10", "Return", "Escape", "Escape", "Space"}, false, "", "", {"button"}, true},
      // The mouse and the keyboard share one mark.
      {{"tap:Release", "Down"}, true, "Release", "Production", {}, true},
      {{"tap:Release", "Escape"}, true, "Release", "", {}, true},
      {{"F10", "Right", "Down", "hover:Staging"}, true, "Release", "Staging", {}, false},
      {{"F10", "hover:Release", "Down"}, true, "Release", "Production", {}, false},
      {{"F10", "tap:Release"}, true, "Release", "", {}, false},
      {{"F10", "Down", "tap:Check selected USB access"}, false, "", "", {"usb"}, true},
      // A menu opened with the mouse leaves the keyboard focus where it was, and however it
      // closes the keys are the focused button's again.
      {{"tap:USB"}, true, "USB", "", {}, true},
      {{"tap:USB", "Escape", "Escape", "Return"}, false, "", "", {"button"}, true},
      {{"tap:USB", "tap:Check selected USB access", "Space"}, false, "", "", {"usb", "button"}, true},
      {{"tap:USB", "tap-elsewhere", "Return"}, false, "", "", {"button"}, true},
      {{"tap:USB", "away", "Return"}, false, "", "", {"button"}, true},
      {{"tap:USB", "tap:Release", "Escape", "Escape"}, false, "", "", {}, true},
      // Alt+Tab: Alt let go after the window lost the keyboard is no lone Alt, the bar and
      // its menu let go, and back in the window the keys are the focused button's again.
      {{"<alt", "away", ">alt"}, false, "", "", {}, true},
      {{"<alt", "away", ">alt", "Return"}, false, "", "", {"button"}, true},
      {{"<alt", "away", ">alt", "alt"}, true, "USB", "", {}, false},
      {{"F10", "away"}, false, "", "", {}, true},
      {{"F10", "<alt", "away", ">alt"}, false, "", "", {}, true},
      {{"F10", "away", "Space"}, false, "", "", {"button"}, true},
      {{"F10", "Right", "Down", "away"}, false, "", "", {}, true},
      {{"alt+U", "away", "Return"}, false, "", "", {"button"}, true},
      {{"away", "F10"}, true, "USB", "", {}, false},
  };
  for (const auto& c : cases) {
    std::string name;
    for (auto& s : c.steps) name += s + " ";
    SCOPED_TRACE(name);
    window->Close();
    SetUp();
    ran.clear();
    for (auto& s : c.steps) Do(s);
    EXPECT_EQ(window->MenuBarActive(), c.active);
    EXPECT_EQ(MarkedTitle(), c.title);
    EXPECT_EQ(MarkedItem(), c.item);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(driver().Focused() == button, c.buttonFocused);
    // The ring shows where the focus is.
    EXPECT_EQ(button->Focused(), c.buttonFocused);
    // A marked item is in an open menu; nothing stays open once the bar has let go.
    if (!c.item.empty() || !c.active) {
      EXPECT_EQ(window->Overlays().size(), c.item.empty() ? 0u : 1u);
    }
  }
}

TEST_F(MenuKeysTest, AModalPopUpKeepsTheBarInertAndGivesFocusBackAfterwards) {
  int inside = 0;
  auto ok = NewButton("OK", [&] { ++inside; });
  auto modal = NewModalPopUp(NewVBox({ok}), window);

  // Shown while the bar is marked: the bar lets go first, so the modal returns focus to
  // the button.
  Do("F10");
  modal->Show();
  EXPECT_FALSE(window->MenuBarActive());
  EXPECT_EQ(MarkedTitle(), "");
  for (const char* step : {"F10", "alt", "alt+U", "Down", "Return"}) {
    SCOPED_TRACE(step);
    Do(step);
    EXPECT_FALSE(window->MenuBarActive());
    EXPECT_EQ(window->Overlays().size(), 1u);
  }
  EXPECT_TRUE(ran.empty());
  driver().TypeKey("Tab");
  driver().TypeKey("Return");
  EXPECT_EQ(inside, 1);
  modal->Hide();
  EXPECT_EQ(driver().Focused(), button);

  // Run from the keyboard, an item that opens a modal pop-up gets focus back to the
  // button when it closes.
  window->MainMenu()->Items[0]->Items[0]->Action = [&] { modal->Show(); };
  for (const char* step : {"F10", "Down", "Return"}) Do(step);
  EXPECT_TRUE(modal->Visible());
  EXPECT_FALSE(window->MenuBarActive());
  modal->Hide();
  EXPECT_EQ(driver().Focused(), button);
}

TEST_F(MenuKeysTest, ANewMainMenuStartsUnmarked) {
  for (const char* open : {"F10", "alt+R"}) {
    SCOPED_TRACE(open);
    Do(open);
    window->SetMainMenu(NewMainMenu({NewMenu("Help", {NewMenuItem("About", nullptr)})}));
    EXPECT_FALSE(window->MenuBarActive());
    EXPECT_EQ(MarkedTitle(), "");
    EXPECT_TRUE(window->Overlays().empty());
    EXPECT_EQ(driver().Focused(), button);
    Do("F10");
    EXPECT_EQ(MarkedTitle(), "Help");
    Do("Escape");
  }
}

// The marked title and item are drawn with the hover colour over their whole row, in
// both variants.
TEST_F(MenuKeysTest, MarkedTitleAndItemAreDrawnLikeHover) {
  auto litRows = [&](const CanvasObjectPtr& row) {
    Rect rect{driver().AbsolutePositionOf(row), row->GetSize()};
    int lit = 0;
    for (auto& op : driver().Capture()) {
      if (op.kind == DrawOp::Kind::Rectangle && op.rect == rect && op.fill == ThemeColor(row.get(), "hover")) ++lit;
    }
    return lit;
  };
  for (Variant variant : {kVariantDark, kVariantLight}) {
    SCOPED_TRACE(variant);
    app->Settings().SetThemeVariant(variant);
    auto usb = Row("USB"), release = Row("Release");
    EXPECT_NE(ThemeColor(usb.get(), "hover").a, 0);
    EXPECT_EQ(litRows(usb), 0);
    Do("F10");
    EXPECT_EQ(litRows(usb), 1);
    EXPECT_EQ(litRows(release), 0);
    Do("Right");
    EXPECT_EQ(litRows(usb), 0);
    EXPECT_EQ(litRows(release), 1);
    Do("Down");
    Do("Down");
    EXPECT_EQ(litRows(Row("Staging")), 1);
    EXPECT_EQ(litRows(Row("Production")), 0);
    Do("alt");
  }
}

TEST(MenuMnemonicsTest, FirstFreeLetterOfEachTitle) {
  struct Case {
    std::vector<std::string> titles;
    std::vector<char> letters;
  } cases[] = {
      {{"USB", "Release"}, {'U', 'R'}},
      {{"file", "Format", "Fix"}, {'F', 'O', 'I'}},
      {{"Ab", "ab", "BA"}, {'A', 'B', 0}},
      {{"", "1 2", "Édition"}, {0, 0, 'D'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titles.size());
    EXPECT_EQ(MenuMnemonics(c.titles), c.letters);
  }
}

}  // namespace
}  // namespace gui
