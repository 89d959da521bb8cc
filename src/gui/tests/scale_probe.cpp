// Opens an 850 by 620 window holding one heading at the given display density, saves its
// first frame and exits. The content-scale tests run it at two densities.
#include <cstdio>
#include <string>

#include "gui/app.h"
#include "gui/label.h"
#include "gui/tests/scale_probe_density.h"
#include "gui/window.h"

int main(int argc, char** argv) {
  if (argc != 5 || std::string(argv[1]) != "--dpi" || std::string(argv[3]) != "--screenshot") {
    std::fprintf(stderr, "usage: gui-scale-probe --dpi DPI --screenshot PATH\n");
    return 2;
  }
  auto density = UseDensity(std::stoi(argv[2]));
  if (!density) return 1;
  auto made = gui::NewApp("dev.tarlume.gui-scale-probe");
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  auto app = std::move(*made);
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
  return status;
}
