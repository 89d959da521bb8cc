// Where the console modes write. On Windows the program is a window program, so a console
// it was started from is not its own: download-only mode and the flag parser's messages
// reach it only by attaching to it.
#pragma once

namespace cli {

// Attaches to the console of the process that started this one, if it has one, so that
// Ctrl-C there reaches this process, and points standard output and standard error that
// lead nowhere at it; handles redirected to files or pipes stay as they are. Called in main
// before anything is printed.
void AttachConsoleIfAny();

// Lets go of an attached console again: the window must not end when that console is
// closed, nor write into it.
void DetachConsole();

}  // namespace cli
