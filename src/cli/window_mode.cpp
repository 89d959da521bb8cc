#include "cli/window_mode.h"

#include <string>

#include <fmt/format.h>

#include "base/interrupt.h"
#include "base/log.h"
#include "cli/message_box.h"
#include "gui/app.h"
#include "gui/window.h"
#include "release/folders.h"
#include "ui/controller.h"
#include "ui/support_log.h"

namespace cli {
namespace {

constexpr const char* kNoOpenGL21Advice =
    "Tarlume USB Creator cannot open its window because the graphics driver of this computer does not offer "
    "OpenGL 2.1. Install or update the display driver for the graphics card, then start Tarlume USB Creator again.";
constexpr const char* kStartFailureAdvice =
    "Tarlume USB Creator could not open its window. Start it again, and if the window still does not open, install "
    "or update the display driver for the graphics card.";

// What the person who started the program is told: what to do, and for an unforeseen
// failure the reason as well.
std::string StartFailureText(const base::Error& err) {
  if (base::HasKind(err, gui::kNoOpenGL21)) return kNoOpenGL21Advice;
  return fmt::format("{}\n\nReason: {}", kStartFailureAdvice, err.message());
}

// Nobody sees a window that could not open: the reason goes to the support log and, once
// that is closed, to standard error, and on Windows to a message box.
int windowFailed(std::unique_ptr<ui::supportLog>& log, const base::Error& err) {
  base::Logf("window: {}", err);
  if (log) {
    log.reset();
    base::Logf("window: {}", err);
  }
  ShowErrorBox(ui::kWindowTitle, StartFailureText(err));
  return 1;
}

}  // namespace

int RunWindow(bool practice) {
  // Without a cache folder or a log file, lines stay on standard error.
  std::unique_ptr<ui::supportLog> log;
  if (auto cache = release::folders::UserCacheDir()) log = ui::supportLog::Open(*cache);
  auto app = gui::NewApp(ui::kAppID);
  if (!app) return windowFailed(log, app.error());
  gui::App& application = **app;
  // Ctrl-C, SIGTERM or a closed terminal would end the process where it stands, leaving
  // the simulated drive and a run's files behind: close the window for good instead, so
  // that shutdown stops the run and cleans up.
  auto [interrupted, interrupt] = base::WithCancel(base::Context::Background());
  auto closeAll = interrupted.OnDone([&application] {
    application.RunOnGuiThread([&application] {
      base::Log("window: interrupted; closing");
      for (auto& window : application.Windows()) window->Close();
    });
  });
  base::InterruptWatch watch(interrupt);
  ui::Show(application, practice);
  if (base::Error err = (*app)->Failure()) return windowFailed(log, err);
  return 0;
}

}  // namespace cli
