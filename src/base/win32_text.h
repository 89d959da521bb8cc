// Text conversions and system error texts for the Windows platform files only
// (compiled into the Windows build; nothing else includes it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::win32 {

// The conversions of base/unicode.h in the wide characters the W calls take.
Result<std::wstring> Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The system's message for an error code, trimmed; a neutral text when there is none.
std::string Message(std::uint32_t code);
// The calling thread's last error as an error value naming `call`; a call that failed without
// setting one is reported as "<call> failed" rather than "The operation completed successfully".
Error LastError(std::string_view call);
Error CodeError(std::string_view call, std::uint32_t code);

}  // namespace base::win32
