/*
 * Runs the toolkit without a display. Windows are plain size records, the loop blocks on a
 * condition variable until woken, and time comes from the test driver. HeadlessDriver acts as the
 * user on the first window the app lists, calling the same Handle entry points that the real
 * window's callbacks call. It reads state back by walking the canvas object tree, the overlays and
 * the menu bar titles. Most lookups lay the window out first, so positions and sizes are current
 * before a tap lands.
 */
#include "gui/headless.h"

#include <condition_variable>
#include <functional>
#include <mutex>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/menu_row.h"
#include "gui/platform.h"
#include "gui/popup.h"
#include "gui/select.h"
#include "gui/window.h"
#include "gui/window_internal.h"

namespace gui {
namespace {

class HeadlessWindow : public PlatformWindow {
 public:
  void SetTitle(const std::string&) override {}
  // Clamped up to the minimum, then down to the room, so room wins a conflict: a minimum of
  // 800x600 in a room of 640x480 gives 640x480.
  void Resize(gui::Size size) override { size_ = size.Max(min_).Min(room_); }
  gui::Size CanvasSize() const override { return size_; }
  void SetMinSize(gui::Size size) override {
    min_ = size;
    size_ = size_.Max(min_).Min(room_);
  }
  gui::Size Room() const override { return room_; }
  // A screen holds a window no larger than its room, whatever the window's minimum size.
  void SetRoom(gui::Size room) {
    room_ = room;
    size_ = size_.Min(room_);
  }
  void Center() override {}
  base::Error Show() override { return {}; }
  void Close() override {}
  void SetIcon(const ResourcePtr&) override {}
  float Scale() const override { return 1; }

 private:
  gui::Size size_;
  gui::Size min_;
  gui::Size room_ = kUnboundedRoom;
};

class HeadlessPlatform : public Platform {
 public:
  explicit HeadlessPlatform(App& app) : app_(app) {}
  std::unique_ptr<PlatformWindow> NewWindow(Window&, const std::string&) override {
    return std::make_unique<HeadlessWindow>();
  }
  // Each pass releases closed windows and runs queued calls before checking for exit, then sleeps
  // until Wake.
  void RunLoop(App& app) override {
    while (true) {
      app.ReleaseClosedWindows();
      app.DrainGuiQueue();
      if (app.Windows().empty() || app.Quitting()) return;
      std::unique_lock lock(mu_);
      // The flag, not the notification, carries the wake-up, so a Wake that comes between the
      // drain and this wait is not lost.
      cv_.wait(lock, [this] { return woken_; });
      woken_ = false;
    }
  }
  void Wake() override {
    std::lock_guard lock(mu_);
    woken_ = true;
    cv_.notify_all();
  }
  // Time moves only when the driver's Advance moves it; it is 0 when the app has no driver.
  double Now() const override { return app_.Headless() ? app_.Headless()->Now() : 0; }
  // Fixed, so results do not depend on the machine's desktop setting.
  Variant DesktopVariant() const override { return kVariantDark; }

 private:
  App& app_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Starts set, so the loop's first wait returns at once and it drains again.
  bool woken_ = true;
};

// Searches in pre-order and skips each hidden object together with its whole subtree. Stops and
// returns true at the first object that visit accepts.
bool WalkAll(const CanvasObjectPtr& object, const std::function<bool(const CanvasObjectPtr&)>& visit) {
  if (!object || !object->Visible()) return false;
  if (visit(object)) return true;
  for (auto& child : object->Children()) {
    if (WalkAll(child, visit)) return true;
  }
  return false;
}

// The first matching type wins; a Select reports its selected option.
std::string OwnText(CanvasObject* o) {
  if (auto* l = dynamic_cast<Label*>(o)) return l->Text();
  if (auto* b = dynamic_cast<Button*>(o)) return b->Text();
  if (auto* s = dynamic_cast<Select*>(o)) return s->Selected();
  if (auto* r = dynamic_cast<MenuRow*>(o)) return r->Text();
  if (auto* t = dynamic_cast<Text*>(o)) return t->Content;
  return {};
}

bool HasOwnText(CanvasObject* o) {
  return dynamic_cast<Label*>(o) || dynamic_cast<Button*>(o) || dynamic_cast<Select*>(o) || dynamic_cast<MenuRow*>(o) ||
         dynamic_cast<Text*>(o);
}

}  // namespace

std::unique_ptr<Platform> NewHeadlessPlatform(App& app) { return std::make_unique<HeadlessPlatform>(app); }

// The first window in the app's list, or null when there is none; every action below then does
// nothing.
std::shared_ptr<Window> HeadlessDriver::MainWindow() const {
  auto windows = app_.Windows();
  return windows.empty() ? nullptr : windows.front();
}

void HeadlessDriver::TapAt(Position position) {
  if (auto w = MainWindow()) w->HandleTap(position);
}

void HeadlessDriver::PressAt(Position position) {
  if (auto w = MainWindow()) w->HandleMousePress(position);
}

void HeadlessDriver::ReleaseAt(Position position) {
  if (auto w = MainWindow()) w->HandleMouseRelease(position);
}

// Lays out first so position and size are current; an object at (10,20) sized 100x30 gives
// (60,35).
Position HeadlessDriver::CentreOf(const CanvasObjectPtr& object) {
  auto w = MainWindow();
  if (!w || !object) return {};
  w->LayoutNow();
  auto at = w->AbsolutePositionOf(object.get());
  auto size = object->GetSize();
  return {at.x + size.width / 2, at.y + size.height / 2};
}

void HeadlessDriver::Tap(const CanvasObjectPtr& object) {
  auto w = MainWindow();
  if (!w || !object) return;
  w->HandleTap(CentreOf(object));
}

void HeadlessDriver::TypeKey(const std::string& name, bool shift) {
  if (auto w = MainWindow()) w->HandleKey({name, shift});
}

void HeadlessDriver::KeyDown(const KeyEvent& event) {
  if (auto w = MainWindow()) w->HandleKey(event);
}

void HeadlessDriver::KeyUp(const std::string& name) {
  if (auto w = MainWindow()) w->HandleKeyUp(name);
}

// Sends one plain press, then presses flagged as repeats, so repeats 3 sends four events.
void HeadlessDriver::HoldKey(const std::string& name, int repeats) {
  auto w = MainWindow();
  if (!w) return;
  w->HandleKey({name, false, false});
  for (int i = 0; i < repeats; ++i) w->HandleKey({name, false, true});
}

void HeadlessDriver::TypeRune(char32_t rune) {
  if (auto w = MainWindow()) w->HandleRune(rune);
}

void HeadlessDriver::Focus(const CanvasObjectPtr& object) {
  if (auto w = MainWindow()) w->Focus(object);
}

CanvasObjectPtr HeadlessDriver::Focused() const {
  auto w = MainWindow();
  return w ? w->Focused() : nullptr;
}

void HeadlessDriver::MoveMouseTo(Position position) {
  if (auto w = MainWindow()) {
    w->LayoutNow();
    w->HandleMouseMove(position);
  }
}

void HeadlessDriver::Hover(const CanvasObjectPtr& object) {
  auto w = MainWindow();
  if (!w || !object) return;
  w->LayoutNow();
  auto at = w->AbsolutePositionOf(object.get());
  auto size = object->GetSize();
  w->HandleMouseMove({at.x + size.width / 2, at.y + size.height / 2});
}

void HeadlessDriver::MouseLeave() {
  if (auto w = MainWindow()) w->HandleMouseLeave();
}

void HeadlessDriver::LoseFocus() {
  if (auto w = MainWindow()) w->HandleFocusLost();
}

// May shrink the window to fit the new room, then asks for a redraw so the next frame shows the
// new size.
void HeadlessDriver::SetScreenRoom(gui::Size room) {
  auto w = MainWindow();
  if (!w) return;
  if (auto* platform = dynamic_cast<HeadlessWindow*>(WindowInternals::Platform(*w))) platform->SetRoom(room);
  app_.RequestRedraw();
}

void HeadlessDriver::Scroll(Position position, float dy) {
  if (auto w = MainWindow()) w->HandleScroll(position, 0, dy);
}

// Hides non-modal overlays so the menu bar title can be tapped, then taps it and treats the newest
// overlay as the menu. Returns false and hides the menu when the item is not in it.
bool HeadlessDriver::ChooseMenuItem(const std::string& menu, const std::string& item) {
  auto w = MainWindow();
  if (!w) return false;
  w->LayoutNow();
  for (auto& o : w->Overlays()) {
    // A modal pop-up blocks the menu bar: leave it, the tap below will do nothing.
    if (!o->Modal()) o->Hide();
  }
  CanvasObjectPtr found;
  for (auto& t : w->MenuBarTitles()) {
    // There is no break, so when several titles match, the last one is used.
    if (OwnText(t.get()) == menu) found = t;
  }
  if (!found) return false;
  auto before = w->Overlays().size();
  Tap(found);
  auto overlays = w->Overlays();
  // No new overlay means the tap opened nothing, for example because a modal pop-up was in the
  // way.
  if (overlays.size() <= before) return false;
  auto popUp = overlays.back();
  CanvasObjectPtr row;
  WalkAll(popUp, [&](const CanvasObjectPtr& o) {
    if (dynamic_cast<MenuRow*>(o.get()) && OwnText(o.get()) == item) {
      row = o;
      return true;
    }
    return false;
  });
  if (!row) {
    popUp->Hide();
    return false;
  }
  Tap(row);
  return true;
}

// Reads the menu model, not drawn rows, so items are listed whether or not the menu is open. Every
// top-level menu with this label adds its items.
std::vector<std::string> HeadlessDriver::MenuItems(const std::string& menu) const {
  std::vector<std::string> out;
  auto w = MainWindow();
  if (!w || !w->MainMenu()) return out;
  for (auto& m : w->MainMenu()->Items) {
    if (!m || m->Label != menu) continue;
    for (auto& i : m->Items) {
      if (i) out.push_back(i->Label);
    }
  }
  return out;
}

void HeadlessDriver::RequestClose() {
  if (auto w = MainWindow()) w->RequestClose();
}

// Searches overlays newest first, then the content, then menu bar titles, so text in a pop-up
// shadows the same text beneath it. Titles are tested without the visibility check.
CanvasObjectPtr HeadlessDriver::FindByText(const std::string& text) {
  auto w = MainWindow();
  if (!w) return nullptr;
  w->LayoutNow();
  CanvasObjectPtr found;
  auto look = [&](const CanvasObjectPtr& o) {
    if (HasOwnText(o.get()) && OwnText(o.get()) == text) {
      found = o;
      return true;
    }
    return false;
  };
  auto overlays = w->Overlays();
  for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
    if (WalkAll(*it, look)) return found;
  }
  if (WalkAll(w->Content(), look)) return found;
  for (auto& t : w->MenuBarTitles()) {
    if (look(t)) return found;
  }
  return nullptr;
}

// Texts as drawn in the current frame, in drawing order, whichever object drew them.
std::vector<std::string> HeadlessDriver::VisibleTexts() {
  std::vector<std::string> out;
  for (auto& op : Capture()) {
    if (op.kind == DrawOp::Kind::Text) out.push_back(op.text);
  }
  return out;
}

// Ignores visibility. Returns the object's own text, or the first one found depth-first among its
// descendants, and empty when there is none.
std::string HeadlessDriver::TextOf(const CanvasObjectPtr& object) {
  std::string text;
  std::function<bool(const CanvasObjectPtr&)> look = [&](const CanvasObjectPtr& o) {
    if (!o) return false;
    if (HasOwnText(o.get())) {
      text = OwnText(o.get());
      return true;
    }
    for (auto& c : o->Children()) {
      if (look(c)) return true;
    }
    return false;
  };
  look(object);
  return text;
}

// True only when the object and all its ancestors are visible and it is reachable from the content
// or an overlay, so a detached object counts as not visible.
bool HeadlessDriver::IsVisible(const CanvasObjectPtr& object) {
  auto w = MainWindow();
  if (!w || !object) return false;
  for (auto o = object; o; o = o->Parent()) {
    if (!o->Visible()) return false;
  }
  bool found = false;
  // The assignment records the match and returns it, which stops the walk.
  auto look = [&](const CanvasObjectPtr& o) { return found = (o == object); };
  if (WalkAll(w->Content(), look)) return true;
  for (auto& p : w->Overlays()) {
    if (WalkAll(p, look)) return true;
  }
  return false;
}

// An object that cannot be disabled counts as enabled.
bool HeadlessDriver::IsEnabled(const CanvasObjectPtr& object) {
  auto* d = dynamic_cast<Disableable*>(object.get());
  return !d || !d->Disabled();
}

Position HeadlessDriver::AbsolutePositionOf(const CanvasObjectPtr& object) {
  auto w = MainWindow();
  if (!w) return {};
  w->LayoutNow();
  return w->AbsolutePositionOf(object.get());
}

std::shared_ptr<Dialog> HeadlessDriver::TopDialog() const {
  auto w = MainWindow();
  if (!w) return nullptr;
  auto overlays = w->Overlays();
  for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
    if (auto d = std::dynamic_pointer_cast<Dialog>(*it)) return d;
  }
  return nullptr;
}

// The dialog only gates the call: the button is looked up by FindByText across the window, newest
// overlay first.
bool HeadlessDriver::AnswerDialog(const std::string& button) {
  auto d = TopDialog();
  if (!d) return false;
  auto b = FindByText(button);
  if (!b) return false;
  Tap(b);
  return true;
}

// Does one pass of the loop's work without waiting: closed windows are released and queued GUI
// calls are run.
void HeadlessDriver::Drain() {
  app_.ReleaseClosedWindows();
  app_.DrainGuiQueue();
}

// Moves the fake clock by d (250 ms adds 0.25 s) and ticks animations once; nothing is drawn.
void HeadlessDriver::Advance(std::chrono::milliseconds d) {
  now_ += static_cast<double>(d.count()) / 1000.0;
  app_.TickAnimations();
}

// Builds the frame's display list without drawing it; the list is empty when there is no window.
DisplayList HeadlessDriver::Capture() {
  auto w = MainWindow();
  return w ? w->Render() : DisplayList{};
}

}  // namespace gui
