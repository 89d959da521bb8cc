// Drives an application without a display, for tests: the same layout and font
// metrics as the real window, a fake clock, and the frame as a display list.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "gui/display_list.h"
#include "gui/object.h"
#include "gui/widget.h"

namespace gui {

class App;
class Dialog;
class Window;

class HeadlessDriver {
 public:
  explicit HeadlessDriver(App& app) : app_(app) {}

  // The first open window (most tests have one).
  std::shared_ptr<Window> MainWindow() const;

  // Taps the centre of `object` through hit testing, so overlays in front get it.
  void Tap(const CanvasObjectPtr& object);
  void TapAt(Position position);
  // A mouse button held down and let go, as separate steps.
  void PressAt(Position position);
  void ReleaseAt(Position position);
  // The centre of `object` on the canvas.
  Position CentreOf(const CanvasObjectPtr& object);
  void TypeKey(const std::string& name, bool shift = false);
  // A key pressed (Alt held for Alt+U: {"U", .alt = true}) and a key let go, as the
  // platform sends them.
  void KeyDown(const KeyEvent& event);
  void KeyUp(const std::string& name);
  // A key held down long enough for the keyboard to repeat it `repeats` times.
  void HoldKey(const std::string& name, int repeats);
  void TypeRune(char32_t rune);
  void Focus(const CanvasObjectPtr& object);
  CanvasObjectPtr Focused() const;
  void MoveMouseTo(Position position);
  void Hover(const CanvasObjectPtr& object);
  void MouseLeave();
  // Another window takes the keyboard, as after Alt+Tab; the platform then lets go of the
  // keys held (KeyUp).
  void LoseFocus();
  void Scroll(Position position, float dy);
  // The room a small screen gives the main window: the window keeps to it even where its
  // content's minimum size is larger, and its scrolling parts take up the difference.
  void SetScreenRoom(gui::Size room);
  // Taps the menu title and then the item; false when either is not there.
  bool ChooseMenuItem(const std::string& menu, const std::string& item);
  std::vector<std::string> MenuItems(const std::string& menu) const;
  // As the user's close button: the close intercept decides.
  void RequestClose();

  // First visible label, button, select or text whose text equals `text`, searching
  // pop-ups top first, then the content.
  CanvasObjectPtr FindByText(const std::string& text);
  // Every visible text drawn, in drawing order.
  std::vector<std::string> VisibleTexts();
  // The text of a label, button, select, text or the first of these inside `object`.
  static std::string TextOf(const CanvasObjectPtr& object);
  // Visible itself and in every ancestor, and inside a shown window or pop-up.
  bool IsVisible(const CanvasObjectPtr& object);
  static bool IsEnabled(const CanvasObjectPtr& object);
  Position AbsolutePositionOf(const CanvasObjectPtr& object);

  // The top modal pop-up shown by ShowConfirm/ShowInformation/ShowError, or nullptr.
  std::shared_ptr<Dialog> TopDialog() const;
  // Taps the button with this caption in the top dialog; false when there is none.
  bool AnswerDialog(const std::string& button);

  // Runs the calls queued for the GUI thread so far.
  void Drain();
  // Moves the fake clock on and ticks animations.
  void Advance(std::chrono::milliseconds d);
  double Now() const { return now_; }

  // Lays out and draws the main window.
  DisplayList Capture();

 private:
  friend class App;
  App& app_;
  double now_ = 0;
};

}  // namespace gui
