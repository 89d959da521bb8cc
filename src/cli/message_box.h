// Tells the person who started the window program why it cannot go on. On Windows a
// window program has no console, so a line on standard error reaches no one: there it is
// a native message box. Elsewhere the program was started from a terminal, which already
// shows the log line.
#pragma once

#include <string>

namespace cli {

// Shows the text with an error icon and an OK button, and returns once it is dismissed.
void ShowErrorBox(const std::string& caption, const std::string& text);

}  // namespace cli
