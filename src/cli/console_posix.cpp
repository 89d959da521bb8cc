#include "cli/console.h"

namespace cli {

// Standard output and error are already wherever the starting process put them.
void AttachConsoleIfAny() {}

void DetachConsole() {}

}  // namespace cli
