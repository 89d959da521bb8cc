/*
 * Lays out, paints and routes input for one toolkit window: the content tree, a menu bar built
 * from the main menu, and a stack of pop-up overlays whose last entry is on top and takes the
 * input. Most handlers first run LayoutNow so that positions are current before Walk or Pick
 * searches the trees with absolute positions. Focus and hover are held as weak pointers and
 * checked again before use. Each shown pop-up records the focused widget, and RemoveOverlay hands
 * focus back to it. Close empties the members that handlers may hold, so reference cycles through
 * the window end there.
 */
#include "gui/window.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/menu_row.h"
#include "gui/platform.h"
#include "gui/popup.h"
#include "gui/scroll.h"

namespace gui {
namespace {

// Visits `object` and everything inside it, depth first, in drawing order, with the
// absolute position of each; stops when `visit` answers true.
bool Walk(const CanvasObjectPtr& object, Position origin,
          const std::function<bool(const CanvasObjectPtr&, Position)>& visit, bool visibleOnly = true) {
  if (!object || (visibleOnly && !object->Visible())) return false;
  // Positions are relative to the parent, so the absolute one is summed down the tree: a parent at
  // (10,20) with a child at (5,5) gives the child (15,25).
  Position at = origin + object->GetPosition();
  if (visit(object, at)) return true;
  for (auto& child : object->Children()) {
    if (Walk(child, at, visit, visibleOnly)) return true;
  }
  return false;
}

// Paints the parent before its children so they draw over it; a hidden object hides its whole
// subtree.
void PaintTree(const CanvasObjectPtr& object, Position origin, DisplayList& list) {
  if (!object || !object->Visible()) return;
  Position at = origin + object->GetPosition();
  object->Paint(list, at);
  auto children = object->Children();
  if (children.empty()) return;
  // Clip ops bracket only the children, and each PopClip carries the same source as its PushClip.
  bool clip = object->ClipsChildren();
  if (clip) {
    DrawOp op;
    op.kind = DrawOp::Kind::PushClip;
    op.rect = {at, object->GetSize()};
    op.source = object.get();
    list.push_back(std::move(op));
  }
  for (auto& child : children) PaintTree(child, at, list);
  if (clip) {
    DrawOp op;
    op.kind = DrawOp::Kind::PopClip;
    op.source = object.get();
    list.push_back(std::move(op));
  }
}

// The deepest visible object at `point` that `want` accepts; children drawn later win.
CanvasObjectPtr Pick(const CanvasObjectPtr& object, Position origin, Position point,
                     const std::function<bool(CanvasObject*)>& want, Position* local) {
  if (!object || !object->Visible()) return nullptr;
  Position at = origin + object->GetPosition();
  Rect bounds{at, object->GetSize()};
  bool inside = bounds.Contains(point);
  // A clipping object cannot be hit outside its bounds, so its subtree is skipped; a non-clipping
  // one is still searched, because its children may lie outside it.
  if (object->ClipsChildren() && !inside) return nullptr;
  auto children = object->Children();
  // Children are tried last-drawn first, because those are painted on top.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (auto hit = Pick(*it, at, point, want, local)) return hit;
  }
  // The object itself counts only when no child took the point. Example: point (30,40) on an
  // object at absolute (10,10) gives local (20,30).
  if (inside && want(object.get())) {
    if (local) *local = point - at;
    return object;
  }
  return nullptr;
}

// Objects that are not Disableable count as enabled.
bool Enabled(CanvasObject* o) {
  auto* d = dynamic_cast<Disableable*>(o);
  return !d || !d->Disabled();
}

}  // namespace

const base::Kind kNoOpenGL21{"no OpenGL 2.1"};

Window::Window(App& app, std::string title, std::unique_ptr<PlatformWindow> platform)
    : app_(app), title_(std::move(title)), platform_(std::move(platform)) {}

Window::~Window() = default;

// The stored size is pushed to the new platform window.
void Window::AttachPlatform(std::unique_ptr<PlatformWindow> platform) {
  platform_ = std::move(platform);
  if (platform_) platform_->Resize(size_);
}

void Window::SetTitle(std::string title) {
  title_ = std::move(title);
  if (platform_) platform_->SetTitle(title_);
}

void Window::Resize(gui::Size size) {
  // The bar's height is added on top of the requested content size. Example: 640x480 with a
  // 24-high bar asks for 640x504, and Max then raises that to at least MinSize().
  size_ = gui::Size{size.width, size.height + MenuBarHeight()}.Max(MinSize());
  if (platform_) platform_->Resize(size_);
  app_.RequestRedraw();
}

void Window::CenterOnScreen() {
  if (platform_) platform_->Center();
}

void Window::Show() {
  // A closed window is never shown again.
  if (closed_) return;
  shown_ = true;
  LayoutNow();
  // The application's icon is used only when the window has none of its own.
  if (platform_ && !icon_ && app_.Icon()) platform_->SetIcon(app_.Icon());
  if (platform_) {
    // A window nobody can see must not keep the loop waiting for its close.
    if (base::Error err = platform_->Show()) {
      app_.Fail(err);
      Close();
      return;
    }
  }
  app_.RequestRedraw();
}

void Window::Close() {
  if (closed_) return;
  // Keeps the window alive until the end of this call, since dropping the members below may
  // release the last owning reference.
  auto self = weak_from_this().lock();
  closed_ = true;
  shown_ = false;
  if (platform_) platform_->Close();
  // Drop what handlers may hold, so that cycles through this window end here.
  auto keepIntercept = std::move(intercept_);
  // Moved into locals so that their destructors run when Close returns, after every member is
  // already empty; code that runs during that destruction sees a closed window.
  auto keepOverlays = std::move(overlays_);
  auto keepContent = std::move(content_);
  auto keepMenu = std::move(menu_);
  auto keepBar = std::move(menuBar_);
  // A moved-from std::function or vector is left in an unspecified state, so both are emptied
  // explicitly.
  intercept_ = nullptr;
  overlays_.clear();
  focusBehind_.clear();
  app_.WindowClosed(this);
}

void Window::SetContent(CanvasObjectPtr content) {
  // Setting the same content again keeps the hover; new content releases hover only when it lay in
  // the old tree.
  auto old = std::exchange(content_, std::move(content));
  if (old && old != content_) ReleaseHoverWithin(old.get());
  if (content_) content_->SetParent(nullptr);
  if (platform_) platform_->SetMinSize(MinSize());
  app_.RequestRedraw();
}

void Window::SetMainMenu(std::shared_ptr<gui::MainMenu> menu) {
  // A new main menu starts unmarked.
  if (menuMode_ != MenuMode::off) LeaveMenuBar();
  // Measured while the old bar is still in place, so that the difference below is the change in
  // bar height.
  float before = MenuBarHeight();
  menu_ = std::move(menu);
  // Resetting the bar makes RebuildMenuBar build fresh title rows instead of reusing ones with
  // matching labels.
  menuBar_.reset();
  RebuildMenuBar();
  // The bar takes its room from the canvas, not from the content area.
  if (float grow = MenuBarHeight() - before; grow != 0) {
    gui::Size canvas = CanvasSize();
    size_ = gui::Size{canvas.width, canvas.height + grow}.Max(MinSize());
    if (platform_) platform_->Resize(size_);
  }
  app_.RequestRedraw();
}

void Window::SetCloseIntercept(std::function<void()> intercept) { intercept_ = std::move(intercept); }

void Window::SetIcon(ResourcePtr icon) {
  icon_ = std::move(icon);
  if (platform_) platform_->SetIcon(icon_);
}

// Without a platform window, the stored size stands for the canvas.
gui::Size Window::CanvasSize() const { return platform_ ? platform_->CanvasSize() : size_; }

float Window::ContentScale() const { return platform_ ? platform_->Scale() : 1.0f; }

float Window::MenuBarHeight() {
  // No bar, no menu or a menu without items all give 0.
  if (!menuBar_ || !menu_ || menu_->Items.empty()) return 0;
  return menuBar_->MinSize().height;
}

// The bar is a stack: a background rectangle, then an HBox holding one MenuRow per title and a
// trailing spacer.
void Window::RebuildMenuBar() {
  if (!menu_ || menu_->Items.empty()) {
    menuBar_.reset();
    return;
  }
  std::vector<std::string> labels;
  // A null menu gets an empty title, so titles stay aligned with Items indices.
  for (auto& m : menu_->Items) labels.push_back(m ? m->Label : "");
  auto bar = std::dynamic_pointer_cast<Container>(menuBar_);
  bool same = false;
  // Reuse needs exactly two objects in the bar, labels+1 objects in the title box (the +1 is the
  // spacer), and each row's text equal to its label.
  if (bar && bar->GetObjects().size() == 2) {
    auto titles = std::dynamic_pointer_cast<Container>(bar->GetObjects()[1]);
    same = titles && titles->GetObjects().size() == labels.size() + 1;
    for (size_t i = 0; same && i < labels.size(); ++i) {
      auto row = std::dynamic_pointer_cast<MenuRow>(titles->GetObjects()[i]);
      if (!row || row->Text() != labels[i]) same = false;
    }
  }
  if (!same) {
    Objects items{NewRectangle(gui::Color{})};
    std::weak_ptr<Window> weak = weak_from_this();
    for (size_t i = 0; i < labels.size(); ++i) {
      // Each title row holds only a weak pointer to the window, so the bar does not keep it alive;
      // i is fixed at build time.
      auto row = std::make_shared<MenuRow>(
          labels[i],
          [weak, i] {
            if (auto w = weak.lock()) w->OpenMenu(i);
          },
          false);
      items.push_back(row);
    }
    // The first object is the bar's background; the titles sit in a row over it.
    auto background = items.front();
    Objects titles(items.begin() + 1, items.end());
    titles.push_back(NewSpacer());
    auto row = NewHBox(titles);
    menuBar_ = NewStack({background, row});
    bar = std::dynamic_pointer_cast<Container>(menuBar_);
    // Keeps the marked title in range when the menu has fewer titles than before.
    if (markedTitle_ >= labels.size()) markedTitle_ = 0;
    ShowMenuMarks();
  }
  // Recoloured on every call, including when the rows are reused, so that a theme change reaches
  // the background.
  if (auto bg = std::dynamic_pointer_cast<Rectangle>(bar->GetObjects()[0])) {
    bg->FillColor = ThemeColor(nullptr, "menuBackground");
  }
}

std::vector<CanvasObjectPtr> Window::MenuBarTitles() {
  std::vector<CanvasObjectPtr> out;
  if (MenuBarHeight() <= 0) return out;
  auto bar = std::dynamic_pointer_cast<Container>(menuBar_);
  auto titles = bar ? std::dynamic_pointer_cast<Container>(bar->GetObjects()[1]) : nullptr;
  if (!titles) return out;
  for (auto& o : titles->GetObjects()) {
    // The MenuRow test skips the trailing spacer.
    if (dynamic_cast<MenuRow*>(o.get())) out.push_back(o);
  }
  return out;
}

void Window::OpenMenu(size_t index) {
  if (!menu_ || index >= menu_->Items.size() || !menu_->Items[index]) return;
  auto menu = menu_->Items[index];
  auto bar = std::dynamic_pointer_cast<Container>(menuBar_);
  Objects rows;
  std::weak_ptr<Window> weak = weak_from_this();
  // The rows are made before the pop-up exists, so they share this holder, which is filled in
  // below. It is weak so that rows inside the pop-up do not keep it alive.
  auto popUpHolder = std::make_shared<std::weak_ptr<PopUp>>();
  for (auto& item : menu->Items) {
    // Null items get no row.
    if (!item) continue;
    std::weak_ptr<MenuItem> weakItem = item;
    rows.push_back(std::make_shared<MenuRow>(
        item->Label,
        [popUpHolder, weakItem] {
          // The menu is hidden before the action runs, so the action sees it closed.
          if (auto p = popUpHolder->lock()) p->Hide();
          if (auto it = weakItem.lock(); it && it->Action) {
            // The action is copied so it stays alive even if running it replaces the item's Action
            // or drops the item.
            auto action = it->Action;
            action();
          }
        },
        item->Disabled));
  }
  auto popUp = NewPopUp(NewVBox(rows), shared_from_this());
  *popUpHolder = popUp;
  // The drop-down opens just below the bar, at the x of its title.
  Position at{0, MenuBarHeight()};
  if (bar) {
    auto titles = std::dynamic_pointer_cast<Container>(bar->GetObjects()[1]);
    if (titles && index < titles->GetObjects().size()) at.x = titles->GetObjects()[index]->GetPosition().x;
  }
  auto min = popUp->MinSize();
  // Never narrower than 160 units.
  popUp->Resize({std::max(min.width, 160.0f), min.height});
  popUp->ShowAtPosition(at);
  // Recorded only when coming from off, so moving between menus keeps the focus from before the
  // bar took the keyboard.
  if (menuMode_ == MenuMode::off) focusBeforeMenu_ = focused_;
  menuMode_ = MenuMode::open;
  markedTitle_ = index;
  markedItem_ = -1;
  openMenu_ = popUp;
  openRows_.assign(rows.begin(), rows.end());
  ShowMenuMarks();
}

// Example: content minimum 300x200 and bar 250x24 give 300x224.
gui::Size Window::MinSize() {
  gui::Size m = content_ ? content_->MinSize() : gui::Size{};
  float bar = MenuBarHeight();
  if (menuBar_ && bar > 0) m.width = std::max(m.width, menuBar_->MinSize().width);
  m.height += bar;
  return m;
}

gui::Size Window::LayoutSize(gui::Size min) const {
  // The minimum is first cut to the room the platform reports; the canvas is then raised to it, so
  // layout is never smaller than the canvas.
  return CanvasSize().Max(platform_ ? min.Min(platform_->Room()) : min);
}

void Window::LayoutNow() {
  if (closed_) return;
  // Menu titles may have changed since the last frame (the menu is the application's).
  RebuildMenuBar();
  RefreshForTheme();
  auto min = MinSize();
  if (platform_) platform_->SetMinSize(min);
  gui::Size canvas = LayoutSize(min);
  float bar = MenuBarHeight();
  // Wrapped text changes height with width: further passes settle it.
  gui::Size lastMin = content_ ? content_->MinSize() : gui::Size{};
  // Up to four passes. From pass 1 on, the loop stops once the content's minimum matches the
  // previous pass. Example: text wrapping at the new width raises the minimum height from 100 to
  // 140 in pass 0; pass 1 sees 140 again and stops.
  for (int pass = 0; pass < 4; ++pass) {
    if (menuBar_ && bar > 0) {
      menuBar_->Move({0, 0});
      menuBar_->Resize({canvas.width, bar});
    }
    if (!content_) break;
    content_->Move({0, bar});
    // The content height is never negative, even if the bar is taller than the canvas.
    content_->Resize({canvas.width, std::max(0.0f, canvas.height - bar)});
    auto min = content_->MinSize();
    if (pass > 0 && min == lastMin) break;
    lastMin = min;
  }
  // Iterates a copy, since resizing may add or remove pop-ups.
  for (auto& p : std::vector(overlays_)) {
    gui::Size size = p->HasExplicitSize() ? p->GetSize() : MinSizeForWidth(p, p->GetSize().width);
    if (p->Modal()) {
      // Modal pop-ups are centred, but never pushed above or left of the canvas origin.
      p->Move({std::max(0.0f, (canvas.width - size.width) / 2), std::max(0.0f, (canvas.height - size.height) / 2)});
    }
    // The qualified call uses Widget's Resize directly, bypassing virtual dispatch.
    p->Widget::Resize(size);
  }
  // A hovered widget can also leave the tree through a renderer that stops listing it.
  if (auto hovered = hovered_.lock()) {
    bool shown = false;
    // The assignment both records the match and stops the walk there; hidden objects are not
    // visited, so a hovered widget that became hidden is released too.
    auto look = [&](const CanvasObjectPtr& o, Position) { return shown = (o == hovered); };
    if (!Walk(content_, {}, look) && !Walk(menuBar_, {}, look)) {
      for (auto& p : overlays_) {
        if (Walk(p, {}, look)) break;
      }
    }
    if (!shown) ReleaseHover();
  }
}

void Window::RefreshForTheme() {
  // Children are listed after the visit: a refresh may change what a widget holds.
  auto refresh = [](const CanvasObjectPtr& o, Position) {
    if (auto* w = dynamic_cast<Widget*>(o.get())) w->RefreshIfThemeChanged();
    return false;
  };
  Walk(content_, {}, refresh);
  Walk(menuBar_, {}, refresh);
  // Iterates a copy, since a refresh may add or remove pop-ups.
  for (auto& p : std::vector(overlays_)) Walk(p, {}, refresh);
}

DisplayList Window::Render() {
  LayoutNow();
  DisplayList list;
  // Uses the same size as LayoutNow, so the background covers exactly the laid-out area.
  gui::Size canvas = LayoutSize(MinSize());
  DrawOp bg;
  bg.kind = DrawOp::Kind::Rectangle;
  bg.rect = {{0, 0}, canvas};
  bg.fill = ThemeColor(nullptr, "background");
  list.push_back(bg);
  if (content_) PaintTree(content_, {}, list);
  // The bar is painted after the content so that it lies over it.
  if (menuBar_ && MenuBarHeight() > 0) PaintTree(menuBar_, {}, list);
  for (auto& p : overlays_) {
    // Each modal pop-up is preceded by a full-canvas shade, which darkens everything drawn before
    // it.
    if (p->Modal()) {
      DrawOp shade;
      shade.kind = DrawOp::Kind::Rectangle;
      shade.rect = {{0, 0}, canvas};
      shade.fill = ThemeColor(nullptr, "shadow");
      list.push_back(shade);
    }
    PaintTree(p, {}, list);
  }
  return list;
}

bool Window::Holds(const CanvasObject* object) {
  bool found = false;
  auto look = [&](const CanvasObjectPtr& o, Position) { return found = (o.get() == object); };
  // Hidden objects count here, unlike in hit testing.
  if (Walk(content_, {}, look, false)) return true;
  if (Walk(menuBar_, {}, look, false)) return true;
  for (auto& p : overlays_) {
    if (Walk(p, {}, look, false)) return true;
  }
  return found;
}

// Searches the content, then the bar, then the overlays bottom first; a missing object gives
// (0,0), the same as one at the origin.
Position Window::AbsolutePositionOf(const CanvasObject* object) {
  std::optional<Position> result;
  auto look = [&](const CanvasObjectPtr& o, Position at) {
    if (o.get() != object) return false;
    result = at;
    return true;
  };
  if (!Walk(content_, {}, look, false) && !Walk(menuBar_, {}, look, false)) {
    for (auto& p : overlays_) {
      if (Walk(p, {}, look, false)) break;
    }
  }
  return result.value_or(Position{});
}

CanvasObjectPtr Window::HitTest(Position position, Position* local) {
  auto tappable = [](CanvasObject* o) { return dynamic_cast<Tappable*>(o) != nullptr; };
  // With a pop-up shown, only the top one can be hit, whatever the position.
  if (!overlays_.empty()) {
    auto top = overlays_.back();
    return Pick(top, {}, position, tappable, local);
  }
  // The bar is tried before the content because it is drawn over it.
  if (menuBar_ && MenuBarHeight() > 0) {
    if (auto hit = Pick(menuBar_, {}, position, tappable, local)) return hit;
  }
  return Pick(content_, {}, position, tappable, local);
}

bool Window::OutsideTop(Position position) const {
  if (overlays_.empty()) return false;
  auto& top = overlays_.back();
  // Overlays sit at the root, so their own position is already absolute.
  return !Rect{top->GetPosition(), top->GetSize()}.Contains(position);
}

void Window::HandleMousePress(Position position) {
  if (closed_) return;
  LayoutNow();
  // A new press replaces any earlier one that had no release.
  press_ = {};
  press_.down = true;
  press_.hadTop = !overlays_.empty();
  if (press_.hadTop) press_.top = overlays_.back();
  press_.outsideTop = OutsideTop(position);
  // A press outside the top pop-up records no target.
  if (!press_.outsideTop) press_.target = HitTest(position, nullptr);
  // Any press ends a lone Alt.
  altAlone_ = false;
  // A press anywhere but on a title lets the bar go; on a title its tap opens the menu.
  if (menuMode_ == MenuMode::bar) {
    auto titles = MenuBarTitles();
    if (std::find(titles.begin(), titles.end(), press_.target.lock()) == titles.end()) LeaveMenuBar();
  }
}

void Window::HandleMouseRelease(Position position) {
  if (closed_) return;
  // The press is cleared up front, whichever way the release turns out.
  auto press = std::exchange(press_, {});
  if (!press.down) return;
  LayoutNow();
  // A pop-up that appeared (or went) while the button was held is not answered by the release.
  auto top = overlays_.empty() ? nullptr : overlays_.back();
  // Example: a pop-up closed while the button was held leaves hadTop true with no top, so nothing
  // fires.
  if (top != press.top.lock() || press.hadTop != (top != nullptr)) return;
  // A press inside the top pop-up and a release outside it, or the reverse, does nothing.
  if (OutsideTop(position) != press.outsideTop) return;
  if (press.outsideTop) {
    // Outside a modal pop-up nothing reacts; outside a plain one the tap closes it.
    if (!top->Modal()) top->Hide();
    return;
  }
  Position local;
  auto target = HitTest(position, &local);
  // The release must land on the widget that was pressed.
  if (target != press.target.lock()) return;
  auto focusable = std::dynamic_pointer_cast<Focusable>(target);
  // A disabled focusable target fits neither branch, so focus stays where it is.
  if (target && focusable && Enabled(target.get())) {
    Focus(target);
  } else if ((!target || !focusable) && !InMenuOrDropDown(target)) {
    // The menu bar and drop-downs leave the keyboard focus where it is, so it is there
    // again when they close.
    Unfocus();
  }
  // local is relative to the hit widget; position stays in canvas coordinates.
  if (auto t = std::dynamic_pointer_cast<Tappable>(target)) t->Tapped({local, position});
  app_.RequestRedraw();
}

bool Window::InMenuOrDropDown(const CanvasObjectPtr& target) {
  // Input goes to the top pop-up alone, so a target is in it whenever there is one.
  if (!overlays_.empty()) return !overlays_.back()->Modal();
  if (!target || !menuBar_) return false;
  auto look = [&](const CanvasObjectPtr& o, Position) { return o == target; };
  return Walk(menuBar_, {}, look);
}

void Window::HandleTap(Position position) {
  HandleMousePress(position);
  HandleMouseRelease(position);
}

void Window::HandleMouseMove(Position position) {
  if (closed_) return;
  auto hoverable = [](CanvasObject* o) { return dynamic_cast<Hoverable*>(o) != nullptr; };
  Position local;
  CanvasObjectPtr target;
  // A modal pop-up takes hover everywhere; a plain one only inside its bounds. Outside it, the bar
  // and content get hover, unlike in HitTest.
  if (!overlays_.empty() && (overlays_.back()->Modal() ||
                             Rect{overlays_.back()->GetPosition(), overlays_.back()->GetSize()}.Contains(position))) {
    target = Pick(overlays_.back(), {}, position, hoverable, &local);
  } else {
    if (menuBar_ && MenuBarHeight() > 0) target = Pick(menuBar_, {}, position, hoverable, &local);
    if (!target) target = Pick(content_, {}, position, hoverable, &local);
  }
  if (menuMode_ != MenuMode::off) MarkHoveredMenuRow(target);
  auto previous = hovered_.lock();
  // The old widget gets MouseOut before the new one gets MouseIn, and hovered_ is already updated
  // when MouseIn runs.
  if (previous != target) {
    if (auto h = std::dynamic_pointer_cast<Hoverable>(previous)) h->MouseOut();
    hovered_ = target;
    if (auto h = std::dynamic_pointer_cast<Hoverable>(target)) h->MouseIn({local, position});
  } else if (auto h = std::dynamic_pointer_cast<Hoverable>(target)) {
    h->MouseMoved({local, position});
  }
}

void Window::HandleMouseLeave() { ReleaseHover(); }

void Window::ReleaseHover() {
  // Cleared first: the widget's MouseOut may hide or remove more objects.
  auto hovered = std::exchange(hovered_, {}).lock();
  if (auto h = std::dynamic_pointer_cast<Hoverable>(hovered)) h->MouseOut();
}

void Window::ReleaseHoverWithin(const CanvasObject* gone) {
  auto hovered = hovered_.lock();
  // The chain of parents is the path the pointer was picked along.
  for (auto o = hovered; o; o = o->Parent()) {
    if (o.get() == gone || !o->Visible()) {
      ReleaseHover();
      app_.RequestRedraw();
      return;
    }
  }
}

// In drawing order, from the top pop-up alone when one is shown, otherwise from the content; the
// menu bar is never in it.
std::vector<CanvasObjectPtr> Window::FocusChain() {
  std::vector<CanvasObjectPtr> chain;
  auto collect = [&](const CanvasObjectPtr& o, Position) {
    if (dynamic_cast<Focusable*>(o.get()) && Enabled(o.get())) chain.push_back(o);
    return false;
  };
  if (!overlays_.empty()) {
    Walk(overlays_.back(), {}, collect);
  } else {
    Walk(content_, {}, collect);
  }
  return chain;
}

void Window::Focus(const CanvasObjectPtr& object) {
  auto current = focused_.lock();
  if (current == object) return;
  // Non-focusable or disabled objects are ignored silently; nullptr clears focus.
  if (object && (!dynamic_cast<Focusable*>(object.get()) || !Enabled(object.get()))) return;
  // Updated before the callbacks, so FocusLost and FocusGained see the new focus.
  focused_ = object;
  if (auto f = std::dynamic_pointer_cast<Focusable>(current)) f->FocusLost();
  if (auto f = std::dynamic_pointer_cast<Focusable>(object)) f->FocusGained();
  // The control that has the keyboard is in view, in every scroll around it.
  for (auto p = object ? object->Parent() : nullptr; p; p = p->Parent()) {
    if (auto scroll = std::dynamic_pointer_cast<Scroll>(p)) scroll->ScrollIntoView(object);
  }
  app_.RequestRedraw();
}

void Window::Unfocus() { Focus(nullptr); }

void Window::FocusNext() {
  auto chain = FocusChain();
  if (chain.empty()) return;
  auto current = focused_.lock();
  auto it = std::find(chain.begin(), chain.end(), current);
  // Wraps around: with chain [a,b,c], c goes to a, and an unknown or absent focus also goes to a.
  Focus(it == chain.end() || it + 1 == chain.end() ? chain.front() : *(it + 1));
}

void Window::FocusPrevious() {
  auto chain = FocusChain();
  if (chain.empty()) return;
  auto current = focused_.lock();
  auto it = std::find(chain.begin(), chain.end(), current);
  // Wraps around: with chain [a,b,c], a goes to c, and an unknown or absent focus also goes to c.
  Focus(it == chain.end() || it == chain.begin() ? chain.back() : *(it - 1));
}

void Window::HandleKey(const KeyEvent& event) {
  if (closed_) return;
  // Any other key ends a lone Alt; only a fresh Alt press starts one.
  if (event.name != "Alt") {
    altAlone_ = false;
  } else if (!event.repeat) {
    altAlone_ = true;
  }
  // A held key activates once; repeats of keys that move (Tab, arrows) still move.
  if (event.repeat &&
      (event.name == "Space" || event.name == "Return" || event.name == "Enter" || event.name == "Escape")) {
    return;
  }
  LayoutNow();
  if (MenuKey(event)) return;
  // The menu bar's own keys never reach widgets.
  if (event.name.empty() || event.name == "Alt" || event.name == "F10" || event.name.size() == 1) return;
  if (event.name == "Tab") {
    if (event.shift) {
      FocusPrevious();
    } else {
      FocusNext();
    }
    return;
  }
  if (event.name == "Escape" && !overlays_.empty()) {
    auto top = overlays_.back();
    // Escape goes to the focused widget only when the top pop-up does not take it.
    if (top->Escaped()) return;
  }
  auto focused = focused_.lock();
  // A widget hidden, disabled or covered by a modal pop-up since it took focus gets nothing.
  if (focused) {
    // The focused widget must still be in the current chain.
    auto chain = FocusChain();
    if (std::find(chain.begin(), chain.end(), focused) == chain.end()) return;
  }
  if (auto f = std::dynamic_pointer_cast<Focusable>(focused)) f->TypedKey(event);
}

void Window::HandleRune(char32_t rune) {
  // No text is typed while the menu bar has the keyboard.
  if (closed_ || menuMode_ != MenuMode::off) return;
  auto focused = focused_.lock();
  if (focused) {
    auto chain = FocusChain();
    if (std::find(chain.begin(), chain.end(), focused) == chain.end()) return;
  }
  if (auto f = std::dynamic_pointer_cast<Focusable>(focused)) f->TypedRune(rune);
}

void Window::HandleScroll(Position position, float dx, float dy) {
  if (closed_) return;
  altAlone_ = false;
  LayoutNow();
  auto scrollable = [](CanvasObject* o) { return dynamic_cast<Scrollable*>(o) != nullptr; };
  Position local;
  CanvasObjectPtr target;
  // The bar never scrolls, and a shown pop-up takes every scroll, wherever the pointer is.
  if (!overlays_.empty()) {
    target = Pick(overlays_.back(), {}, position, scrollable, &local);
  } else {
    target = Pick(content_, {}, position, scrollable, &local);
  }
  if (auto s = std::dynamic_pointer_cast<Scrollable>(target)) s->Scrolled({local, dx, dy});
}

void Window::RequestClose() {
  if (closed_) return;
  if (intercept_) {
    auto intercept = intercept_;  // the intercept may remove itself
    intercept();
    return;
  }
  Close();
}

void Window::AddOverlay(const std::shared_ptr<PopUp>& popUp) {
  // The bar gives focus back first, so that the modal pop-up returns it there on closing.
  if (popUp->Modal() && menuMode_ != MenuMode::off) LeaveMenuBar();
  // A pop-up shown again is moved to the top instead of being listed twice.
  std::erase(overlays_, popUp);
  overlays_.push_back(popUp);
  // The control that had focus gets it back when the pop-up closes (shown again while
  // shown, it keeps the first). A modal pop-up takes focus away from it meanwhile; a
  // drop-down leaves it there until a row takes it.
  if (std::none_of(focusBehind_.begin(), focusBehind_.end(), [&](const auto& f) { return f.first == popUp.get(); })) {
    focusBehind_.emplace_back(popUp.get(), focused_);
  }
  if (popUp->Modal()) Unfocus();
  app_.RequestRedraw();
}

void Window::RemoveOverlay(const PopUp* popUp) {
  std::erase_if(overlays_, [popUp](const std::shared_ptr<PopUp>& p) { return p.get() == popUp; });
  auto it = std::find_if(focusBehind_.begin(), focusBehind_.end(), [&](const auto& f) { return f.first == popUp; });
  if (it != focusBehind_.end()) {
    auto before = it->second.lock();
    focusBehind_.erase(it);
    // Back to the widget that had focus, unless focus has moved on outside the pop-up; a
    // control of the closed pop-up keeps none, as it would take no keys and show no ring.
    auto now = focused_.lock();
    // Focus is restored when nothing has it or when it sits in an object the window no longer
    // holds, such as a control of the closed pop-up.
    if (!now || !Holds(now.get())) {
      auto chain = FocusChain();
      // The earlier widget gets focus back only if it is still in the focus chain; otherwise focus
      // is cleared.
      Focus(before && std::find(chain.begin(), chain.end(), before) != chain.end() ? before : nullptr);
    }
  }
  // Called for every removal, including pop-ups that had no focus record.
  MenuClosed(popUp);
  app_.RequestRedraw();
}

void Window::CaptureScreenshot(std::string path, std::function<void(base::Error)> done) {
  // A later call replaces the path and callback; the earlier callback is then never called.
  screenshotPath_ = std::move(path);
  screenshotDone_ = std::move(done);
  app_.RequestRedraw();
}

std::string Window::TakeScreenshotPath() {
  std::string p;
  // Hands the path out once and leaves it empty.
  p.swap(screenshotPath_);
  return p;
}

void Window::ScreenshotDone(base::Error err) {
  // Moved out before the call, so the callback may start another capture.
  auto done = std::move(screenshotDone_);
  screenshotDone_ = nullptr;
  if (done) done(std::move(err));
}

void Window::FrameDrawn() {
  if (onFrame_) {
    // Copied, so the callback may replace itself while it runs.
    auto f = onFrame_;
    f();
  }
}

}  // namespace gui
