// Opens an 850 by 620 window holding one heading on an X server whose Xft.dpi is given,
// saves its first frame and exits. The scale test runs it at two densities.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include "gui/app.h"
#include "gui/label.h"
#include "gui/window.h"

namespace {

// GLFW takes the content scale from the Xft.dpi resource when it starts, as desktops set it.
// The connection stays open: the X server forgets root properties once its last client
// has gone.
Display* SetXftDpi(const std::string& dpi) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  std::string resources = "Xft.dpi:\t" + dpi + "\n";
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
  return display;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[1]) != "--xft-dpi" || std::string(argv[3]) != "--screenshot") {
    std::fprintf(stderr, "usage: gui-scale-probe --xft-dpi DPI --screenshot PATH\n");
    return 2;
  }
  Display* display = SetXftDpi(argv[2]);
  if (!display) return 1;
  auto app = gui::NewApp("dev.tarlume.gui-scale-probe");
  auto window = app->NewWindow("Scale probe");
  auto heading = gui::NewLabel("Scale");
  heading->SizeName = "headingText";
  window->SetContent(heading);
  window->Resize({850, 620});
  int status = 1;
  window->CaptureScreenshot(argv[4], [&](base::Error err) {
    if (err) {
      std::fprintf(stderr, "%s\n", err.message().c_str());
    } else {
      status = 0;
    }
    window->Close();
  });
  window->Show();
  app->Run();
  app.reset();
  XCloseDisplay(display);
  return status;
}
