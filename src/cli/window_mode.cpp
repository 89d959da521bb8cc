#include "cli/window_mode.h"

#include "release/folders.h"
#include "ui/controller.h"
#include "ui/support_log.h"

namespace cli {

int RunWindow(bool practice) {
  // Without a cache folder or a log file, lines stay on standard error.
  std::unique_ptr<ui::supportLog> log;
  if (auto cache = release::folders::UserCacheDir()) log = ui::supportLog::Open(*cache);
  auto app = gui::NewApp(ui::kAppID);
  ui::Show(*app, practice);
  return 0;
}

}  // namespace cli
