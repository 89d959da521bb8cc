// Driving the real program's window under Xvfb from outside, as a person would: the
// program as a child process, clicks through XTest (xdotool), the close button's request
// through Xlib and pictures from the X server's framebuffer. The window tests and the
// practice tour share it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "gui/geometry.h"

namespace ui::tour {

// A server that is up names its display at once; this only keeps a hung one from holding
// its caller for ever.
inline constexpr std::chrono::milliseconds kDisplayNumberWait = std::chrono::seconds(30);

struct xvfbOptions {
  // How long the server has to name its display before it is ended.
  std::chrono::milliseconds displayWait = kDisplayNumberWait;
  // Once it ends (the caller was interrupted) the wait ends at once, and no server is started
  // again.
  base::Context interrupted = base::Context::Background();
};

// An X server of the caller's own, on a display number it chose itself (so parallel
// runs cannot end up on one server), with its framebuffer in a file; DISPLAY points at
// it while it lives. A server that fails to start is ended before the constructor returns.
class ownXvfb {
 public:
  // extraArgs go to the server as they are (say, to leave out an extension).
  explicit ownXvfb(const std::vector<std::string>& extraArgs = {}, xvfbOptions options = {});
  ~ownXvfb();
  ownXvfb(const ownXvfb&) = delete;
  ownXvfb& operator=(const ownXvfb&) = delete;
  bool ok() const { return display_ >= 0; }
  // Why there is no server; empty when there is one.
  const base::Error& Failure() const { return failure_; }

 private:
  base::Error start(const std::vector<std::string>& extraArgs, const xvfbOptions& options);
  base::Result<int> awaitDisplayNumber(int fd, const xvfbOptions& options);
  base::Error endedWithoutAnswer();
  void stop();

  int pid_ = -1;
  int display_ = -1;
  std::string dir_;
  base::Error failure_;
};

// The folder of the framebuffer file of the live ownXvfb.
std::string framebufferDir();

class program {
 public:
  program(const std::string& exe, const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  ~program();
  // False when the process could not be started.
  bool Started() const { return started_; }
  // The exit status after the process ended (waits); -1 when it could not be waited for.
  int Wait();
  bool Running();
  void Signal(int signal);

 private:
  int pid_ = -1;
  int status_ = -1;
  bool started_ = false;
};

// Polls until pred holds, about every tenth of a second; the bound only keeps a broken
// run from hanging. False when it never held.
bool eventually(const std::function<bool()>& pred, int polls = 1200);

// The X window of that title, waited for while `owner` runs; empty once the program has
// ended or the polls are spent.
std::string findWindowOf(program& owner, const std::string& title);
// Where the window lies on the screen, in pixels (without a window manager, where the
// program itself put it).
struct windowPlacement {
  int x = 0, y = 0, width = 0, height = 0;
};
windowPlacement windowGeometry(const std::string& window);
// A real pointer click at a canvas position of the window.
void click(const std::string& window, gui::Position at);
// The user's close button: WM_DELETE_WINDOW to the window.
void requestClose(const std::string& window);
// The screen now, cut to the window, as a PNG file; false when it could not be read.
bool savePicture(const std::string& window, const std::string& path);
// Pixels of about this colour in the window's picture from column fromX on.
std::size_t countColor(const std::string& window, std::uint32_t rgb, int fromX);

}  // namespace ui::tour
