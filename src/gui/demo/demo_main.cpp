// Opens the demo window; with --screenshot PATH saves the first frame and exits.
#include <cstdio>
#include <string>

#include "gui/demo/demo.h"

int main(int argc, char** argv) {
  std::string shot;
  // The loop stops one short of argc, so a --screenshot flag always has a value after it. The last
  // such flag wins.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--screenshot") shot = argv[i + 1];
  }
  auto made = gui::NewApp("dev.tarlume.gui-demo");
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  auto app = std::move(*made);
  auto demo = gui::BuildDemo(*app, true);
  // Stays 1 until a screenshot is saved; without --screenshot the run exits with 0.
  int status = shot.empty() ? 0 : 1;
  if (!shot.empty()) {
    // The window closes whether or not the capture failed, which lets Run return.
    demo.window->CaptureScreenshot(shot, [&](base::Error err) {
      if (err) {
        std::fprintf(stderr, "%s\n", err.message().c_str());
      } else {
        status = 0;
      }
      demo.window->Close();
    });
  }
  demo.window->CenterOnScreen();
  demo.window->Show();
  // Returns 1 when the window did not register with the app.
  if (app->Windows().empty()) return 1;
  app->Run();
  return status;
}
