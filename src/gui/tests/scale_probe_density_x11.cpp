#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "gui/tests/scale_probe_density.h"

// GLFW takes the content scale from the Xft.dpi resource when it starts, as desktops set
// it. The connection stays open: the X server forgets root properties once its last
// client has gone.
std::shared_ptr<void> UseDensity(int dpi) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
  return std::shared_ptr<void>(display, [](void* d) { XCloseDisplay(static_cast<Display*>(d)); });
}
