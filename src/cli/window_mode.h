// Window mode: the support log, the GUI application and the creator window.
#pragma once

namespace cli {

// Returns the process exit status once the window has closed.
int RunWindow(bool practice);

}  // namespace cli
