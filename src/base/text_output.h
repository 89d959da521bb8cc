// Text for a standard stream or a log file. A Windows console shows the bytes written to it
// in its code page, so there the text goes out in UTF-16 through the console; files, pipes
// and every stream elsewhere get the UTF-8 bytes.
#pragma once

#include <cstdio>
#include <string_view>

namespace base {

// Writes `text` (UTF-8) to `out` and flushes it, so that what comes after, through this or
// through the other standard stream, follows it.
void WriteText(std::FILE* out, std::string_view text);

}  // namespace base
