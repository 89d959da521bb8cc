// Internal: the calls on a window that only the toolkit makes (pop-ups, the application
// object, the display back ends). Applications use window.h alone.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "gui/platform.h"
#include "gui/window.h"

namespace gui {

class WindowInternals {
 public:
  static void AddOverlay(Window& w, const std::shared_ptr<PopUp>& popUp) { w.AddOverlay(popUp); }
  static void RemoveOverlay(Window& w, const PopUp* popUp) { w.RemoveOverlay(popUp); }
  // Sends MouseOut to the hovered widget if `gone` (hidden or removed) holds it.
  static void ReleaseHoverWithin(Window& w, const CanvasObject* gone) { w.ReleaseHoverWithin(gone); }
  // nullptr releases the window's platform part (and its GL resources) now.
  static void AttachPlatform(Window& w, std::unique_ptr<PlatformWindow> platform) {
    w.AttachPlatform(std::move(platform));
  }
  static PlatformWindow* Platform(Window& w) { return w.Platform(); }
  // After a frame was drawn on screen: the screenshot asked for, then the frame callback.
  static std::string TakeScreenshotPath(Window& w) { return w.TakeScreenshotPath(); }
  static void ScreenshotDone(Window& w, base::Error err) { w.ScreenshotDone(std::move(err)); }
  static void FrameDrawn(Window& w) { w.FrameDrawn(); }
};

}  // namespace gui
