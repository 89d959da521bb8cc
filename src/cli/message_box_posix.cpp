#include "cli/message_box.h"

namespace cli {

// The log line on standard error is what the terminal shows.
void ShowErrorBox(const std::string&, const std::string&) {}

}  // namespace cli
