// Text conversions and system error texts for the Windows platform files only
// (compiled into the Windows build; nothing else includes it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::win32 {

// UTF-8 to UTF-16; fails on invalid UTF-8 and on an embedded NUL (which would cut a path).
Result<std::wstring> Wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Narrow(std::wstring_view utf16);
// The system's message for an error code, trimmed; a neutral text when there is none.
std::string Message(std::uint32_t code);
// The calling thread's last error as an error value naming `call`; a call that failed without
// setting one is reported as "<call> failed" rather than "The operation completed successfully".
Error LastError(std::string_view call);
Error CodeError(std::string_view call, std::uint32_t code);

}  // namespace base::win32
