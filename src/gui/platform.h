// Internal: what a display back end (GLFW or headless) gives the toolkit.
#pragma once

#include <limits>
#include <memory>
#include <string>

#include "base/error.h"
#include "gui/geometry.h"
#include "gui/resource.h"
#include "gui/theme.h"

namespace gui {

class App;
class Window;

// The room of a window that no screen limits.
inline constexpr gui::Size kUnboundedRoom{std::numeric_limits<float>::infinity(),
                                          std::numeric_limits<float>::infinity()};

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual void SetTitle(const std::string& title) = 0;
  // Canvas size in device-independent units.
  virtual void Resize(gui::Size size) = 0;
  virtual gui::Size CanvasSize() const = 0;
  // Where the screen has less room than the minimum size, the window keeps to the room.
  virtual void SetMinSize(gui::Size size) = 0;
  // The largest canvas the screen's work area holds beside the window's frame, in units;
  // unbounded where there is no screen.
  virtual gui::Size Room() const = 0;
  virtual void Center() = 0;
  // Fails when the window cannot be made (no OpenGL 2.1 on this display, for one).
  virtual base::Error Show() = 0;
  virtual void Close() = 0;
  virtual void SetIcon(const ResourcePtr& icon) = 0;
  virtual float Scale() const = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::unique_ptr<PlatformWindow> NewWindow(Window& window, const std::string& title) = 0;
  // Runs until the app has no open window or quits.
  virtual void RunLoop(App& app) = 0;
  // Wakes a waiting loop; any thread.
  virtual void Wake() = 0;
  virtual double Now() const = 0;
  virtual Variant DesktopVariant() const = 0;
};

// Fails when there is no display to open windows on.
base::Result<std::unique_ptr<Platform>> NewGlfwPlatform();
std::unique_ptr<Platform> NewHeadlessPlatform(App& app);

}  // namespace gui
