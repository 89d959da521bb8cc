// A window: title, size in device-independent units, content, main menu drawn by the
// toolkit, pop-up overlays, focus and hover, and a close intercept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "gui/display_list.h"
#include "gui/menu.h"
#include "gui/object.h"
#include "gui/widget.h"

namespace gui {

class App;
class PopUp;
class PlatformWindow;

// The display offers OpenGL older than 2.1, or none (Windows' basic display driver, many
// virtual machines and remote sessions): no window can open. Carried by App::Failure.
extern const base::Kind kNoOpenGL21;

class Window : public std::enable_shared_from_this<Window> {
 public:
  Window(App& app, std::string title, std::unique_ptr<PlatformWindow> platform);
  ~Window();

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);
  // Size of the content area; the canvas adds the menu bar above it, now and when a main
  // menu is set later. Never below the minimum size.
  void Resize(gui::Size size);
  void CenterOnScreen();
  // A window that cannot be made is closed at once; App::Failure says why.
  void Show();
  bool Shown() const { return shown_; }
  // Closes at once, without asking the close intercept.
  void Close();
  bool Closed() const { return closed_; }

  void SetContent(CanvasObjectPtr content);
  CanvasObjectPtr Content() const { return content_; }
  void SetMainMenu(std::shared_ptr<gui::MainMenu> menu);
  std::shared_ptr<gui::MainMenu> MainMenu() const { return menu_; }
  // Called instead of closing when the user asks to close; nullptr removes it.
  void SetCloseIntercept(std::function<void()> intercept);
  void SetIcon(ResourcePtr icon);
  ResourcePtr Icon() const { return icon_; }

  gui::Size CanvasSize() const;
  float ContentScale() const;
  // Content minimum size plus the menu bar.
  gui::Size MinSize();
  // Absolute canvas position of an object in the content or a pop-up (0,0 if absent).
  Position AbsolutePositionOf(const CanvasObject* object);
  // Whether the object is in the content, the menu bar or a shown pop-up.
  bool Holds(const CanvasObject* object);

  // Focus: only visible, enabled Focusable widgets take it.
  void Focus(const CanvasObjectPtr& object);
  void Unfocus();
  CanvasObjectPtr Focused() const { return focused_.lock(); }
  void FocusNext();
  void FocusPrevious();

  // Pop-ups shown now, bottom first.
  std::vector<std::shared_ptr<PopUp>> Overlays() const { return overlays_; }

  // Runs after every frame drawn on screen.
  void SetOnFrame(std::function<void()> onFrame) { onFrame_ = std::move(onFrame); }
  // Saves the next frame drawn on screen as a PNG; `done` gets the outcome.
  void CaptureScreenshot(std::string path, std::function<void(base::Error)> done);

  // Input, from the platform or the headless driver (canvas coordinates).
  void RequestClose();
  // A tap fires on release, only when press and release hit the same widget and the
  // pop-up on top is still the one that was on top at the press.
  void HandleMousePress(Position position);
  void HandleMouseRelease(Position position);
  // Press and release at one point.
  void HandleTap(Position position);
  void HandleMouseMove(Position position);
  void HandleMouseLeave();
  // Another window took the keyboard (Alt+Tab, a click on another program). As on Windows,
  // the menu bar lets go and its menu closes, so the control that had focus has it when the
  // window comes back; Alt let go meanwhile (the platform lets go of every held key) is no
  // lone Alt.
  void HandleFocusLost();
  void HandleKey(const KeyEvent& event);
  // A key let go; only Alt's release matters: pressed and released alone, Alt marks the
  // menu bar (or leaves it).
  void HandleKeyUp(const std::string& name);
  void HandleRune(char32_t rune);
  void HandleScroll(Position position, float dx, float dy);

  // Lays everything out at the current size and returns the frame's drawing.
  DisplayList Render();
  void LayoutNow();
  // Height of the menu bar as last laid out (0 without a main menu).
  float MenuBarHeight();
  // The menu titles drawn in the bar, in order.
  std::vector<CanvasObjectPtr> MenuBarTitles();
  // The menu bar has the keyboard: F10 or a lone Alt put it there, or a menu is open.
  bool MenuBarActive() const { return menuMode_ != MenuMode::off; }

 private:
  // The toolkit's own calls, reached through window_internal.h.
  friend class WindowInternals;
  void AddOverlay(const std::shared_ptr<PopUp>& popUp);
  void ReleaseHoverWithin(const CanvasObject* gone);
  void RemoveOverlay(const PopUp* popUp);
  void AttachPlatform(std::unique_ptr<PlatformWindow> platform);
  PlatformWindow* Platform() { return platform_.get(); }
  void FrameDrawn();
  std::string TakeScreenshotPath();
  void ScreenshotDone(base::Error err);

  struct MenuBarState;
  // What a mouse press hit, kept until its release.
  struct Press {
    bool down = false;
    bool hadTop = false;
    bool outsideTop = false;
    std::weak_ptr<PopUp> top;
    std::weak_ptr<CanvasObject> target;
  };
  bool OutsideTop(Position position) const;
  // The target of a tap lies in the menu bar or in a drop-down (a plain pop-up).
  bool InMenuOrDropDown(const CanvasObjectPtr& target);
  CanvasObjectPtr HitTest(Position position, Position* local);
  void OpenMenu(size_t index);
  // The menu bar from the keyboard (window_menu_keys.cpp). MenuKey answers whether the
  // bar took the key.
  enum class MenuMode { off, bar, open };
  bool MenuKey(const KeyEvent& event);
  void EnterMenuBar();
  void LeaveMenuBar();
  void OpenMenuFromKeys(size_t index, bool markLast);
  void CloseMenuToBar();
  void MoveMenuMark(int step);
  void ShowMenuMarks();
  void MenuClosed(const PopUp* popUp);
  void MarkHoveredMenuRow(const CanvasObjectPtr& hovered);
  bool ModalShown() const;
  std::vector<CanvasObjectPtr> FocusChain();
  void ReleaseHover();
  void RefreshForTheme();
  // The size everything is laid out at: the canvas, and at least the minimum size as far
  // as the screen has room for it (a smaller screen leaves the difference to scrolling).
  gui::Size LayoutSize(gui::Size min) const;
  // Builds the bar's titles again when the main menu's titles changed; every layout
  // starts with it.
  void RebuildMenuBar();

  App& app_;
  std::string title_;
  std::unique_ptr<PlatformWindow> platform_;
  bool shown_ = false;
  bool closed_ = false;
  CanvasObjectPtr content_;
  std::shared_ptr<gui::MainMenu> menu_;
  CanvasObjectPtr menuBar_;
  std::function<void()> intercept_;
  ResourcePtr icon_;
  gui::Size size_{640, 480};
  std::vector<std::shared_ptr<PopUp>> overlays_;
  std::weak_ptr<CanvasObject> focused_;
  std::weak_ptr<CanvasObject> hovered_;
  Press press_;
  // Per shown pop-up, the widget focused when it appeared.
  std::vector<std::pair<const PopUp*, std::weak_ptr<CanvasObject>>> focusBehind_;
  MenuMode menuMode_ = MenuMode::off;
  size_t markedTitle_ = 0;
  int markedItem_ = -1;
  // The menu open under the bar and its rows, one per item.
  std::weak_ptr<PopUp> openMenu_;
  std::vector<std::weak_ptr<CanvasObject>> openRows_;
  // Focus goes back here when the bar lets go of the keyboard.
  std::weak_ptr<CanvasObject> focusBeforeMenu_;
  // Alt is down and nothing else has happened since.
  bool altAlone_ = false;
  std::function<void()> onFrame_;
  std::string screenshotPath_;
  std::function<void(base::Error)> screenshotDone_;
};

}  // namespace gui
