// Where the program may load libraries from. The same executable runs elevated as the
// worker, so a library planted beside it (say in Downloads) must never be picked up.
#pragma once

namespace cli {

// Limits library loading to the system folder; called first in main, before anything
// can load a library (the delay-loaded ones included).
void RestrictDllSearchPath();

}  // namespace cli
