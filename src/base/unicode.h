// Text between UTF-8, the form of every text in this program, and the UTF-16 of Windows
// calls: the one conversion, used by the Windows platform files and by the simulated
// Windows machine alike.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// UTF-8 to UTF-16; fails on invalid UTF-8 and on an embedded NUL (which would cut a path).
Result<std::u16string> UTF16FromUTF8(std::string_view utf8);
// UTF-16 up to the first NUL (or the end) as UTF-8; unpaired surrogates become U+FFFD.
std::string UTF16ToUTF8(std::u16string_view utf16);
// The text as valid UTF-8 on one line, for messages that echo outside input and for the
// log. Bytes that are not UTF-8 and the characters a terminal or a text viewer would act on
// (C0 and C1 controls, DEL, U+2028, U+2029, the direction controls U+202A-U+202E and
// U+2066-U+2069) become \xNN, one per byte of their UTF-8 form (U+009B is \xC2\x9B): one
// form for both, which names the exact bytes it stands for.
std::string PrintableUTF8(std::string_view text);

}  // namespace base
