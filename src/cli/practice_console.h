// Practice on the console: until the creator window is part of the build, window mode in
// practice runs the practice write on the simulated drive and reports it here.
#pragma once

namespace cli {

// Returns the process exit status: 0 after a verified practice write, 1 after a failure.
int RunPracticeConsole();

}  // namespace cli
