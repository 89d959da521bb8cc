#include "base/log.h"
#include "cli/window_mode.h"

namespace cli {

// Builds without the window toolkit.
int RunWindow(bool) {
  base::Log("the window is not available in this build");
  return 1;
}

}  // namespace cli
