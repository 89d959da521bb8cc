// Input through the headless driver: focus order, keys, taps through pop-ups, modal
// blocking, outside-tap dismissal, hover, scrolling, menus, dialogs and select boxes.
#include <gtest/gtest.h>

#include <functional>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/dialog.h"
#include "gui/headless.h"
#include "gui/label.h"
#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/scroll.h"
#include "gui/select.h"
#include "gui/window.h"

namespace gui {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = app->NewWindow("input");
    window->Resize({400, 300});
  }
  HeadlessDriver& driver() { return *app->Headless(); }
  std::shared_ptr<Button> Counting(const std::string& text, int& count) {
    return NewButton(text, [&count] { ++count; });
  }

  std::unique_ptr<App> app = NewHeadlessApp("test.input");
  std::shared_ptr<Window> window;
};

TEST_F(InputTest, TabVisitsVisibleEnabledFocusablesInOrder) {
  int taps = 0;
  auto a = Counting("a", taps), b = Counting("b", taps), c = Counting("c", taps), d = Counting("d", taps);
  auto hiddenBox = NewVBox({c});
  window->SetContent(NewVBox({a, NewLabel("not focusable"), b, hiddenBox, d}));
  b->Disable();
  hiddenBox->Hide();

  driver().TypeKey("Tab");
  EXPECT_EQ(driver().Focused(), a);
  EXPECT_TRUE(a->Focused());
  driver().TypeKey("Tab");
  EXPECT_EQ(driver().Focused(), d);
  EXPECT_FALSE(a->Focused());
  driver().TypeKey("Tab");
  EXPECT_EQ(driver().Focused(), a);  // wraps around
  driver().TypeKey("Tab", true);
  EXPECT_EQ(driver().Focused(), d);

  // Space and Return tap the focused button; other keys do nothing.
  driver().TypeKey("Space");
  driver().TypeKey("Return");
  driver().TypeKey("Left");
  EXPECT_EQ(taps, 2);
}

TEST_F(InputTest, TapFiresOnlyWhenPressAndReleaseHitTheSameWidgetUnderTheSamePopUp) {
  struct Case {
    const char* name;
    // Where the press and the release land; `during` runs while the button is held.
    std::function<Position()> press;
    std::function<void()> during;
    std::function<Position()> release;
    int keepTaps;
    int stopTaps;
    bool answered;
  };
  int keepTaps = 0, stopTaps = 0;
  bool answered = false;
  auto keep = Counting("Keep writing", keepTaps), stop = Counting("Stop writing", stopTaps);
  window->SetContent(NewVBox({keep, stop}));
  auto at = [this](const CanvasObjectPtr& o) { return [this, o] { return driver().CentreOf(o); }; };
  auto empty = [] { return Position{200, 290}; };
  auto yes = [this] { return driver().CentreOf(driver().FindByText(kConfirmYes)); };
  auto confirm = [this, &answered] {
    ShowConfirm(
        "Stop writing?", "The drive will be unusable.", [&answered](bool) { answered = true; }, window);
  };
  std::vector<Case> cases = {
      {"press and release on one button", at(keep), nullptr, at(keep), 1, 0, false},
      {"slide onto another button", at(keep), nullptr, at(stop), 0, 0, false},
      {"slide off into empty space", at(keep), nullptr, empty, 0, 0, false},
      {"press in empty space, release on a button", empty, nullptr, at(stop), 0, 0, false},
      {"a modal appears while held, release where the button was", at(keep), confirm, at(keep), 0, 0, false},
      {"a modal appears while held, release on its button", at(keep), confirm, yes, 0, 0, false},
  };
  for (auto& c : cases) {
    keepTaps = stopTaps = 0;
    answered = false;
    driver().PressAt(c.press());
    if (c.during) c.during();
    driver().ReleaseAt(c.release());
    EXPECT_EQ(keepTaps, c.keepTaps) << c.name;
    EXPECT_EQ(stopTaps, c.stopTaps) << c.name;
    EXPECT_EQ(answered, c.answered) << c.name;
    if (auto dialog = driver().TopDialog()) {
      // The dialog still works with a whole tap of its own.
      EXPECT_TRUE(dialog->Visible()) << c.name;
      driver().TapAt(yes());
      EXPECT_TRUE(answered) << c.name;
      EXPECT_EQ(driver().TopDialog(), nullptr) << c.name;
    }
  }
}

// Another window taking the keyboard (Alt+Tab, a program coming to the front) ends a press
// the user has not finished: the release the platform then sends for the held button taps
// nothing, wherever the press was, and a whole press afterwards acts as usual.
TEST_F(InputTest, APressCutShortByAnotherWindowTakingTheKeyboardTapsNothing) {
  std::vector<std::string> happened;
  auto erase = NewButton("Erase and create USB", [&] { happened.push_back("erase"); });
  auto select = NewSelect({"First", "Second"}, [&](const std::string& s) { happened.push_back(s); });
  window->SetContent(NewVBox({erase, select}));
  window->SetMainMenu(
      NewMainMenu({NewMenu("USB", {NewMenuItem("Check selected USB access", [&] { happened.push_back("check"); })})}));
  struct Case {
    const char* name;
    // Shows what is pressed and returns it.
    std::function<CanvasObjectPtr()> show;
  } cases[] = {
      {"a button", [&] { return erase; }},
      {"a dialog's button",
       [&] {
         ShowConfirm(
             "Erase the drive?", "All data on it goes.", [&](bool yes) { happened.push_back(yes ? "yes" : "no"); },
             window);
         return driver().FindByText(kConfirmYes);
       }},
      {"a menu item",
       [&] {
         driver().Tap(window->MenuBarTitles().front());
         return driver().FindByText("Check selected USB access");
       }},
      {"a drop-down row",
       [&] {
         driver().Tap(select);
         return driver().FindByText("Second");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    happened.clear();
    auto target = c.show();
    ASSERT_TRUE(target);
    const Position at = driver().CentreOf(target);
    driver().PressAt(at);
    driver().LoseFocus();
    driver().ReleaseAt(at);
    EXPECT_EQ(happened, std::vector<std::string>{});
    // A menu closes with the focus; what is still there answers a whole press.
    if (driver().IsVisible(target)) {
      driver().TapAt(at);
      EXPECT_EQ(happened.size(), 1u);
    }
    for (auto& p : window->Overlays()) p->Hide();
  }
}

// Counts the keys it gets while focused, as a focusable tile does.
class KeyProbe : public Widget, public Focusable {
 public:
  std::vector<std::string> keys;
  void FocusGained() override {}
  void FocusLost() override {}
  void TypedRune(char32_t) override {}
  void TypedKey(const KeyEvent& event) override { keys.push_back(event.name); }
  std::unique_ptr<WidgetRenderer> CreateRenderer() override {
    auto r = NewRectangle(Color::Hex(0x336699));
    r->SetMinSize({50, 40});
    return std::make_unique<SimpleRenderer>(std::vector<CanvasObjectPtr>{r});
  }
};

TEST_F(InputTest, HeldKeyActivatesOnceButMovingKeysRepeat) {
  int taps = 0;
  auto button = Counting("Create installation USB", taps);
  auto tile = std::make_shared<KeyProbe>();
  window->SetContent(NewVBox({button, tile}));
  for (const char* key : {"Space", "Return", "Enter"}) {
    taps = 0;
    driver().Focus(button);
    driver().HoldKey(key, 5);
    EXPECT_EQ(taps, 1) << key;
    tile->keys.clear();
    driver().Focus(tile);
    driver().HoldKey(key, 5);
    EXPECT_EQ(tile->keys, std::vector<std::string>{key}) << key;
  }
  tile->keys.clear();
  driver().HoldKey("Down", 2);
  EXPECT_EQ(tile->keys, (std::vector<std::string>{"Down", "Down", "Down"}));
}

TEST_F(InputTest, DisabledButtonIgnoresTapsAndKeys) {
  int taps = 0;
  auto a = Counting("a", taps);
  window->SetContent(NewVBox({a}));
  driver().Focus(a);
  a->Disable();
  driver().Tap(a);
  driver().TypeKey("Space");
  EXPECT_EQ(taps, 0);
  a->Enable();
  driver().Tap(a);
  EXPECT_EQ(taps, 1);
}

TEST_F(InputTest, ModalPopUpBlocksEverythingBehindItUntilHiddenByCode) {
  int behind = 0, inside = 0, menu = 0;
  auto back = Counting("behind", behind);
  window->SetContent(NewVBox({back}));
  window->SetMainMenu(NewMainMenu({NewMenu("USB", {NewMenuItem("Check", [&] { ++menu; })})}));
  auto button = Counting("inside", inside);
  auto modal = NewModalPopUp(NewVBox({button}), window);
  modal->Show();

  driver().Tap(back);        // behind the modal: blocked
  driver().TapAt({1, 299});  // outside: nothing, and the modal stays
  EXPECT_FALSE(driver().ChooseMenuItem("USB", "Check"));
  driver().TypeKey("Tab");
  EXPECT_EQ(driver().Focused(), button);  // focus stays inside the modal
  driver().Tap(button);
  EXPECT_EQ(behind, 0);
  EXPECT_EQ(menu, 0);
  EXPECT_EQ(inside, 1);
  EXPECT_TRUE(modal->Visible());

  // Centred on the canvas.
  auto size = modal->GetSize();
  auto canvas = window->CanvasSize();
  EXPECT_EQ(modal->GetPosition(), (Position{(canvas.width - size.width) / 2, (canvas.height - size.height) / 2}));

  modal->Hide();
  driver().Tap(back);
  EXPECT_TRUE(driver().ChooseMenuItem("USB", "Check"));
  EXPECT_EQ(behind, 1);
  EXPECT_EQ(menu, 1);
}

TEST_F(InputTest, TapOutsideAPlainPopUpHidesItAndIsConsumed) {
  int behind = 0, inside = 0;
  auto back = Counting("behind", behind);
  window->SetContent(NewVBox({back}));
  auto row = Counting("row", inside);
  auto popUp = NewPopUp(NewVBox({row}), window);
  popUp->Resize({120, 60});
  popUp->ShowAtPosition({200, 150});
  EXPECT_EQ(driver().AbsolutePositionOf(popUp), (Position{200, 150}));
  EXPECT_EQ(popUp->GetSize(), (Size{120, 60}));

  driver().Tap(row);  // hit testing reaches into the pop-up
  EXPECT_EQ(inside, 1);
  EXPECT_TRUE(popUp->Visible());

  driver().Tap(back);  // outside: hides the pop-up, the button does not see it
  EXPECT_FALSE(popUp->Visible());
  EXPECT_EQ(behind, 0);
  driver().Tap(back);
  EXPECT_EQ(behind, 1);
}

// A drop-down (a plain pop-up) whose rows take the keyboard focus, opened from a focused
// control with the mouse or the keys: however it closes with the focus inside, the focus
// goes back to that control, which shows it. Tab then goes on from the control, Shift+Tab
// comes back to it, and Space on it opens the list again.
TEST_F(InputTest, ADropDownClosingWithTheFocusInsideGivesItBackToItsOpener) {
  struct Case {
    const char* name;
    bool openWithKeys;
    // Moves the focus into the list and closes it.
    std::function<void()> close;
    std::vector<std::string> chosen;
  };
  std::vector<std::string> chosen;
  std::shared_ptr<PopUp> list;
  auto row = [&](const std::string& text) {
    return NewButton(text, [&chosen, &list, text] {
      list->Hide();
      chosen.push_back(text);
    });
  };
  int others = 0;
  auto refresh = Counting("Refresh", others), create = Counting("Create", others);
  auto tile = NewButton("Drive", [&] {
    list = NewPopUp(NewVBox({row("First"), row("Second")}), window);
    list->ShowAtPosition({200, 100});
  });
  window->SetContent(NewVBox({refresh, tile, create}));
  auto focused = [&] { return HeadlessDriver::TextOf(driver().Focused()); };
  const std::vector<Case> cases = {
      {"a tapped row", false, [&] { driver().Tap(driver().FindByText("Second")); }, {"Second"}},
      {"a tapped row, opened with the keys", true, [&] { driver().Tap(driver().FindByText("First")); }, {"First"}},
      {"Space on a row",
       true,
       [&] {
         driver().TypeKey("Tab");
         driver().TypeKey("Tab");
         driver().TypeKey("Space");
       },
       {"Second"}},
      {"Return on a row",
       false,
       [&] {
         driver().TypeKey("Tab");
         driver().TypeKey("Return");
       },
       {"First"}},
      {"Escape",
       true,
       [&] {
         driver().TypeKey("Tab");
         driver().TypeKey("Escape");
       },
       {}},
      {"a tap outside",
       false,
       [&] {
         driver().TypeKey("Tab");
         driver().TapAt({390, 290});
       },
       {}},
      {"its code",
       true,
       [&] {
         driver().TypeKey("Tab");
         list->Hide();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chosen.clear();
    driver().Focus(nullptr);
    if (c.openWithKeys) {
      driver().Focus(tile);
      driver().TypeKey("Space");
    } else {
      driver().Tap(tile);
    }
    ASSERT_TRUE(list && list->Visible());
    ASSERT_EQ(focused(), "Drive");
    c.close();
    EXPECT_FALSE(list->Visible());
    EXPECT_EQ(chosen, c.chosen);
    EXPECT_EQ(focused(), "Drive");
    EXPECT_TRUE(tile->Focused());
    driver().TypeKey("Tab");
    EXPECT_EQ(focused(), "Create");
    driver().TypeKey("Tab", true);
    EXPECT_EQ(focused(), "Drive");
    driver().TypeKey("Space");
    EXPECT_TRUE(list->Visible());
    driver().TypeKey("Escape");
    EXPECT_FALSE(list->Visible());
    EXPECT_EQ(focused(), "Drive");
  }
  EXPECT_EQ(others, 0);
}

TEST_F(InputTest, OverlappingPopUpGetsTheTapBeforeTheContent) {
  int behind = 0, front = 0;
  auto back = Counting("behind", behind);
  window->SetContent(NewVBox({back}));
  window->LayoutNow();
  auto cover = Counting("front", front);
  auto popUp = NewPopUp(NewStack({cover}), window);
  popUp->Resize(back->GetSize());
  popUp->ShowAtPosition(driver().AbsolutePositionOf(back));
  driver().Tap(back);  // the centre of the button is under the pop-up
  EXPECT_EQ(front, 1);
  EXPECT_EQ(behind, 0);
}

class HoverProbe : public Widget, public Hoverable, public Tappable {
 public:
  std::vector<std::string> events;
  void MouseIn(const MouseEvent&) override { events.push_back("in"); }
  void MouseMoved(const MouseEvent&) override { events.push_back("moved"); }
  void MouseOut() override { events.push_back("out"); }
  void Tapped(const PointEvent& e) override { events.push_back("tap " + std::to_string(int(e.position.x))); }
  std::unique_ptr<WidgetRenderer> CreateRenderer() override {
    auto r = NewRectangle(Color::Hex(0x336699));
    r->SetMinSize({50, 40});
    return std::make_unique<SimpleRenderer>(std::vector<CanvasObjectPtr>{r});
  }
};

TEST_F(InputTest, CustomWidgetGetsHoverAndTapEvents) {
  auto probe = std::make_shared<HoverProbe>();
  window->SetContent(NewHBox({probe, NewSpacer()}));
  driver().Hover(probe);
  driver().MoveMouseTo(driver().AbsolutePositionOf(probe) + Position{3, 3});
  driver().MoveMouseTo({390, 290});
  driver().Tap(probe);
  EXPECT_EQ(probe->events, (std::vector<std::string>{"in", "moved", "out", "tap 25"}));
}

// Lists its one child only while `holds` is set, as a widget that swaps its parts does.
class Holder : public Widget {
 public:
  explicit Holder(CanvasObjectPtr child) : child_(std::move(child)) {}
  bool holds = true;
  std::unique_ptr<WidgetRenderer> CreateRenderer() override {
    class R : public WidgetRenderer {
     public:
      explicit R(Holder& h) : h_(h) {}
      void Layout(gui::Size size) override { h_.child_->Resize(size); }
      gui::Size MinSize() override { return h_.child_->MinSize(); }
      void Refresh() override { Layout(h_.GetSize()); }
      std::vector<CanvasObjectPtr> Objects() override {
        if (!h_.holds) return {};
        return {h_.child_};
      }

     private:
      Holder& h_;
    };
    return std::make_unique<R>(*this);
  }

 private:
  CanvasObjectPtr child_;
};

TEST_F(InputTest, HoveredWidgetGetsMouseOutWhenHiddenOrRemoved) {
  using Probe = std::shared_ptr<HoverProbe>;
  struct Case {
    const char* name;
    // Takes the hovered probe out of view; `box` holds it in the window's content.
    std::function<void(const Probe& probe, const ContainerPtr& box)> leave;
  };
  std::vector<Case> cases = {
      {"hidden", [](const Probe& probe, const ContainerPtr&) { probe->Hide(); }},
      {"its container hidden", [](const Probe&, const ContainerPtr& box) { box->Hide(); }},
      {"removed from its container", [](const Probe& probe, const ContainerPtr& box) { box->Remove(probe); }},
      {"its container emptied", [](const Probe&, const ContainerPtr& box) { box->RemoveAll(); }},
      {"the window's content replaced",
       [this](const Probe&, const ContainerPtr&) { window->SetContent(NewLabel("other")); }},
      {"its pop-up hidden",
       [this](const Probe& probe, const ContainerPtr& box) {
         box->Remove(probe);
         auto popUp = NewPopUp(probe, window);
         popUp->ShowAtPosition({10, 10});
         driver().Hover(probe);
         probe->events.clear();
         popUp->Hide();
       }},
      {"dropped by its widget's renderer",
       [this](const Probe& probe, const ContainerPtr& box) {
         box->Remove(probe);
         auto holder = std::make_shared<Holder>(probe);
         box->Add(holder);
         driver().Hover(probe);
         probe->events.clear();
         holder->holds = false;
         holder->Refresh();
         driver().Capture();
       }},
  };
  for (auto& c : cases) {
    auto probe = std::make_shared<HoverProbe>();
    auto box = NewVBox({probe});
    window->SetContent(NewHBox({box, NewSpacer()}));
    driver().Hover(probe);
    ASSERT_EQ(probe->events, std::vector<std::string>{"in"}) << c.name;
    probe->events.clear();
    c.leave(probe, box);
    EXPECT_EQ(probe->events, std::vector<std::string>{"out"}) << c.name;
    // Back in view, it is hovered again only when the pointer comes over it.
    window->SetContent(NewHBox({NewVBox({probe}), NewSpacer()}));
    probe->Show();
    driver().Capture();
    EXPECT_EQ(probe->events, std::vector<std::string>{"out"}) << c.name;
    driver().Hover(probe);
    EXPECT_EQ(probe->events, (std::vector<std::string>{"out", "in"})) << c.name;
    driver().MouseLeave();
  }
}

TEST_F(InputTest, ButtonHiddenWhileHoveredDoesNotLookHoveredWhenShownAgain) {
  auto button = NewButton("Refresh", [] {});
  window->SetContent(NewVBox({button}));
  auto background = [&] {
    for (auto& op : driver().Capture()) {
      if (op.kind == DrawOp::Kind::Rectangle && op.source && op.source->Parent() == button) return op.fill;
    }
    return Color{};
  };
  auto plain = background();
  driver().Hover(button);
  ASSERT_TRUE(button->Hovered());
  ASSERT_NE(background(), plain);
  button->Hide();
  button->Show();
  EXPECT_FALSE(button->Hovered());
  EXPECT_EQ(background(), plain);
}

TEST_F(InputTest, ScrollWheelMovesTheContentAndClipsIt) {
  Objects rows;
  for (int i = 0; i < 30; ++i) rows.push_back(NewLabel("row " + std::to_string(i)));
  auto scroll = NewVScroll(NewVBox(rows));
  window->SetContent(NewBorder(NewLabel("top"), nullptr, nullptr, nullptr, {scroll}));
  window->LayoutNow();
  auto at = driver().AbsolutePositionOf(scroll);
  driver().Scroll(at + Position{10, 10}, -3);
  EXPECT_GT(scroll->Offset(), 0);
  auto list = driver().Capture();
  bool clipped = false;
  for (auto& op : list) clipped = clipped || op.kind == DrawOp::Kind::PushClip;
  EXPECT_TRUE(clipped);
  scroll->ScrollToBottom();
  window->LayoutNow();
  EXPECT_NEAR(scroll->Offset(), scroll->Content()->GetSize().height - scroll->GetSize().height, 0.01);
  driver().Scroll(at + Position{10, 10}, 1000);
  EXPECT_EQ(scroll->Offset(), 0);
}

// A control taking the keyboard focus is scrolled into view by the least distance: one
// below the view comes up to its lower edge, one above it down to its upper edge, and one
// already in view leaves the offset as it is. The same holds once the wheel has taken the
// focused control out of view, either way.
TEST_F(InputTest, FocusScrollsTheFocusedControlIntoViewByTheLeastDistance) {
  int taps = 0;
  std::vector<std::shared_ptr<Button>> buttons;
  Objects rows;
  for (int i = 0; i < 20; ++i) {
    buttons.push_back(Counting("button " + std::to_string(i), taps));
    rows.push_back(buttons.back());
    rows.push_back(NewLabel("text between"));
  }
  auto scroll = NewVScroll(NewVBox(rows));
  window->SetContent(NewBorder(NewLabel("top"), nullptr, nullptr, nullptr, {scroll}));
  window->LayoutNow();
  const float view = scroll->GetSize().height;
  ASSERT_GT(scroll->Content()->GetSize().height, 2 * view);
  auto inView = [&](const CanvasObjectPtr& object) {
    const float top = driver().AbsolutePositionOf(object).y, viewTop = driver().AbsolutePositionOf(scroll).y;
    return top >= viewTop && top + object->GetSize().height <= viewTop + view;
  };
  auto step = [&](const std::string& how) {
    SCOPED_TRACE(how);
    const float before = scroll->Offset();
    if (how.starts_with("wheel")) {
      auto focused = driver().Focused();
      ASSERT_TRUE(focused && inView(focused));
      // Until the focused button is out of view, and on past the next one.
      const float notch = how == "wheel up" ? 1 : -1;
      for (int turned = 0; turned < 100 && inView(focused); ++turned) driver().Scroll(driver().CentreOf(scroll), notch);
      driver().Scroll(driver().CentreOf(scroll), 4 * notch);
      ASSERT_FALSE(inView(focused)) << "the wheel left " << HeadlessDriver::TextOf(focused) << " in view";
      return;
    }
    driver().TypeKey("Tab", how == "Shift+Tab");
    auto focused = driver().Focused();
    ASSERT_TRUE(focused);
    const float top = driver().AbsolutePositionOf(focused).y - driver().AbsolutePositionOf(scroll->Content()).y;
    const float bottom = top + focused->GetSize().height;
    float expected = before;
    if (bottom > before + view) expected = bottom - view;
    if (top < expected) expected = top;
    EXPECT_FLOAT_EQ(scroll->Offset(), expected) << HeadlessDriver::TextOf(focused);
  };
  // Down through every button and round to the first, back up past the top to the last
  // buttons. Then, with the focused button near the bottom, the wheel up leaves it and the
  // next one below the view; and round at the first button, the wheel down leaves it and
  // the next one above.
  for (int i = 0; i < 21; ++i) step("Tab");
  for (int i = 0; i < 3; ++i) step("Shift+Tab");
  for (const char* how : {"wheel up", "Tab", "wheel up", "Shift+Tab", "Tab", "Tab", "Tab", "wheel down", "Tab",
                          "wheel down", "Shift+Tab"}) {
    step(how);
  }
  EXPECT_EQ(HeadlessDriver::TextOf(driver().Focused()), "button 0");
}

TEST_F(InputTest, MenuItemsRunAndCanBeReplacedAtRunTime) {
  std::vector<std::string> ran;
  auto release = NewMenu("Release", {NewMenuItem("Enable staging selection...", [&] { ran.push_back("enable"); })});
  auto menu =
      NewMainMenu({NewMenu("USB", {NewMenuItem("Check selected USB access", [&] { ran.push_back("usb"); })}), release});
  window->SetMainMenu(menu);
  window->SetContent(NewLabel("content"));
  EXPECT_GT(window->MenuBarHeight(), 0);
  EXPECT_TRUE(driver().ChooseMenuItem("USB", "Check selected USB access"));
  EXPECT_TRUE(driver().ChooseMenuItem("Release", "Enable staging selection..."));
  release->Items = {NewMenuItem("Production", [&] { ran.push_back("production"); }),
                    NewMenuItem("Staging", [&] { ran.push_back("staging"); })};
  menu->Refresh();
  EXPECT_EQ(driver().MenuItems("Release"), (std::vector<std::string>{"Production", "Staging"}));
  EXPECT_FALSE(driver().ChooseMenuItem("Release", "Enable staging selection..."));
  EXPECT_TRUE(driver().ChooseMenuItem("Release", "Staging"));
  // A renamed title shows in the bar from the next layout on.
  float height = window->MenuBarHeight();
  release->Label = "Channel";
  menu->Refresh();
  EXPECT_EQ(window->MenuBarHeight(), height);
  EXPECT_FALSE(driver().ChooseMenuItem("Release", "Production"));
  EXPECT_TRUE(driver().ChooseMenuItem("Channel", "Production"));
  EXPECT_EQ(ran, (std::vector<std::string>{"usb", "enable", "staging", "production"}));
  EXPECT_TRUE(window->Overlays().empty());
}

TEST_F(InputTest, DialogsAnswerOnceAfterHidingAndWorkOverAnEmptyWindow) {
  std::vector<bool> answers;
  bool visibleDuringCallback = true;
  std::shared_ptr<Dialog> confirm;
  confirm = ShowConfirm(
      "Enable staging builds?", "Body",
      [&](bool yes) {
        answers.push_back(yes);
        visibleDuringCallback = confirm->Visible();
      },
      window);
  EXPECT_EQ(driver().TopDialog(), confirm);
  EXPECT_EQ(confirm->Buttons(), (std::vector<std::string>{"No", "Yes"}));
  auto yes = driver().FindByText("Yes");
  ASSERT_NE(yes, nullptr);
  EXPECT_TRUE(driver().AnswerDialog("Yes"));
  driver().Tap(yes);  // already answered and hidden
  EXPECT_EQ(answers, (std::vector<bool>{true}));
  EXPECT_FALSE(visibleDuringCallback);
  EXPECT_EQ(driver().TopDialog(), nullptr);

  auto error = ShowError(base::Error::New("simulated drive failed"), window);
  EXPECT_EQ(error->Title(), "Error");
  EXPECT_EQ(error->Message(), "simulated drive failed");
  EXPECT_NE(driver().FindByText("simulated drive failed"), nullptr);
  EXPECT_LE(error->GetSize().width, 400 - 32);
  EXPECT_TRUE(driver().AnswerDialog("OK"));
  EXPECT_FALSE(error->Visible());

  ShowInformation("USB access", "Select a USB drive first.", window);
  EXPECT_EQ(driver().TopDialog()->Message(), "Select a USB drive first.");
}

TEST_F(InputTest, KeysInStandardDialogsAndFocusAfterAModal) {
  struct Case {
    const char* name;
    // Shows the modal; `answers` collects what a dialog answered.
    std::function<std::shared_ptr<PopUp>(std::vector<bool>& answers)> show;
    std::vector<bool> afterEscape;
    bool hiddenByEscape;
  };
  int behind = 0;
  auto create = Counting("Create installation USB", behind);
  auto other = Counting("Refresh", behind);
  window->SetContent(NewVBox({other, create}));
  std::vector<Case> cases = {
      {"confirmation",
       [this](std::vector<bool>& answers) {
         return ShowConfirm(
             "Erase the drive?", "Everything on it is lost.", [&answers](bool yes) { answers.push_back(yes); }, window);
       },
       {false},
       true},
      {"information",
       [this](std::vector<bool>&) { return ShowInformation("USB access", "Granted.", window); },
       {},
       true},
      {"error", [this](std::vector<bool>&) { return ShowError(base::Error::New("failed"), window); }, {}, true},
      {"modal pop-up",
       [this](std::vector<bool>&) {
         auto modal = NewModalPopUp(NewVBox({NewButton("Stop writing", [] {})}), window);
         modal->Show();
         return modal;
       },
       {},
       false},
  };
  for (auto& c : cases) {
    behind = 0;
    std::vector<bool> answers;
    driver().Focus(create);
    auto modal = c.show(answers);
    EXPECT_EQ(driver().Focused(), nullptr) << c.name;
    for (const char* key : {"Return", "Enter", "Space"}) driver().TypeKey(key);
    EXPECT_TRUE(answers.empty()) << c.name;
    EXPECT_TRUE(modal->Visible()) << c.name;
    EXPECT_EQ(behind, 0) << c.name;

    driver().TypeKey("Escape");
    EXPECT_EQ(answers, c.afterEscape) << c.name;
    EXPECT_EQ(!modal->Visible(), c.hiddenByEscape) << c.name;
    if (modal->Visible()) {
      driver().TypeKey("Tab");  // focus moves into the pop-up, and comes back when code hides it
      EXPECT_NE(driver().Focused(), create) << c.name;
      modal->Hide();
    }
    EXPECT_EQ(driver().Focused(), create) << c.name;
    EXPECT_EQ(behind, 0) << c.name;
  }
}

TEST_F(InputTest, SelectCallsOnChangedOnEverySetAndClear) {
  std::vector<std::string> changes;
  auto select = NewSelect({"one", "two"}, [&](const std::string& s) { changes.push_back(s); });
  select->SetSelected("two");
  select->SetSelected("two");
  select->SetSelected("three");  // not an option
  select->ClearSelected();
  select->ClearSelected();
  EXPECT_EQ(changes, (std::vector<std::string>{"two", "two", "", ""}));
  select->SetOptions({"one", "three"});
  EXPECT_EQ(select->Selected(), "");

  // Choosing from the drop-down list goes through the same path.
  window->SetContent(NewVBox({select}));
  driver().Tap(select);
  ASSERT_EQ(window->Overlays().size(), 1u);
  driver().Tap(driver().FindByText("three"));
  EXPECT_EQ(changes.back(), "three");
  EXPECT_TRUE(window->Overlays().empty());
  // The keyboard stays with the select box its list belonged to.
  EXPECT_EQ(driver().Focused(), select);
}

// The size asked for is the content's: the menu bar sits above it, whether the menu comes
// before or after the resize and whatever the content's own minimum.
TEST_F(InputTest, ResizeSetsTheContentAreaBelowTheMenuBar) {
  struct Case {
    Size contentMin;
    bool menuFirst;
  } cases[] = {{{0, 0}, false}, {{0, 0}, true}, {{780, 620}, false}, {{780, 620}, true}};
  for (const auto& c : cases) {
    auto w = app->NewWindow("sized");
    auto content = NewRectangle(Color::Hex(0));
    content->SetMinSize(c.contentMin);
    w->SetContent(content);
    auto menu = NewMainMenu({NewMenu("USB", {NewMenuItem("Check", [] {})})});
    if (c.menuFirst) w->SetMainMenu(menu);
    w->Resize({850, 620});
    if (!c.menuFirst) w->SetMainMenu(menu);
    w->Show();
    w->LayoutNow();
    float bar = w->MenuBarHeight();
    EXPECT_GT(bar, 0) << c.menuFirst;
    EXPECT_EQ(content->GetSize(), (Size{850, 620})) << c.contentMin.height << " " << c.menuFirst;
    EXPECT_EQ(content->GetPosition(), (Position{0, bar}));
    EXPECT_EQ(w->CanvasSize(), (Size{850, 620 + bar})) << c.contentMin.height << " " << c.menuFirst;
    w->Close();
  }
}

TEST_F(InputTest, WindowKeepsItsContentsMinimumSize) {
  auto big = NewRectangle(Color::Hex(0));
  big->SetMinSize({780, 620});
  window->SetContent(big);
  window->Resize({300, 200});
  window->LayoutNow();
  EXPECT_EQ(window->CanvasSize(), (Size{780, 620}));
  EXPECT_EQ(big->GetSize(), (Size{780, 620}));
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

TEST(WindowLifetimeTest, WindowMayCloseItselfFromItsOwnHandlers) {
  auto app = NewHeadlessApp("test.lifetime");
  std::weak_ptr<Window> weak;
  {
    auto window = app->NewWindow("w");
    weak = window;
    auto button = NewButton("close", [weak] {
      if (auto w = weak.lock()) w->Close();
    });
    window->SetContent(NewVBox({button}));
    window->SetCloseIntercept([weak] {
      if (auto w = weak.lock()) w->Close();
    });
  }
  // Only the application holds the window; it closes from inside its own tap.
  app->Headless()->Tap(app->Headless()->FindByText("close"));
  EXPECT_TRUE(app->Windows().empty());
  EXPECT_FALSE(weak.expired());  // kept until the loop is back outside every handler
  app->Headless()->Drain();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace gui
