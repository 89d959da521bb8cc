// Test support for driving the real program's window under Xvfb: the program as a child
// process, clicks through XTest (xdotool), the close button's request through Xlib,
// pictures from the X server's framebuffer, and where to click, learnt from the same
// window laid out headlessly in this process.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gui/geometry.h"

namespace ui::testing {

// Where the flow's widgets sit in the window's canvas, state by state.
struct flowPositions {
  gui::Position tile, pickerRow, create, erase;
};
// Lays out the practice window headlessly and walks the flow to find them.
flowPositions practiceFlowPositions();

// An X server of the test's own, on a display number it chose itself (so parallel
// tests cannot end up on one server), with its framebuffer in a file; DISPLAY points at
// it while it lives.
class ownXvfb {
 public:
  ownXvfb();
  ~ownXvfb();
  ownXvfb(const ownXvfb&) = delete;
  ownXvfb& operator=(const ownXvfb&) = delete;
  bool ok() const { return display_ >= 0; }

 private:
  int pid_ = -1;
  int display_ = -1;
  std::string dir_;
};

// The folder of the framebuffer file of the live ownXvfb.
std::string framebufferDir();

class program {
 public:
  program(const std::string& exe, const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  ~program();
  // The exit status after the process ended (waits); -1 when it could not be waited for.
  int Wait();
  bool Running();

 private:
  int pid_ = -1;
  int status_ = -1;
};

// The X window of that title, waited for; its top-left on screen.
std::string findWindow(const std::string& title);
gui::Position windowOrigin(const std::string& window);
// A real pointer click at a canvas position of the window.
void click(const std::string& window, gui::Position at);
// The user's close button: WM_DELETE_WINDOW to the window.
void requestClose(const std::string& window);
// The screen now, cut to the window, as a PNG file; false when it could not be read.
bool savePicture(const std::string& window, const std::string& path);
// Pixels of about this colour in the window's picture from column fromX on.
std::size_t countColor(const std::string& window, std::uint32_t rgb, int fromX);

}  // namespace ui::testing
