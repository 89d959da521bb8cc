// The process log: "YYYY/MM/DD HH:MM:SS message" lines, standard error by default.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"

namespace base {

// Writes one dated line, the message in its printable form (PrintableUTF8), so that a line
// break or control inside it cannot start another; a trailing newline only ends the line.
void Log(std::string_view message);

template <typename... Args>
void Logf(fmt::format_string<detail::FormatValue<Args>...> format, const Args&... args) {
  Log(fmt::vformat(fmt::string_view(format), fmt::make_format_args(detail::FormatArg(args)...)));
}

// Points the log at `out` (not owned); nullptr restores standard error.
void SetLogOutput(std::FILE* out);

// The local-time prefix, without the trailing blank.
std::string LogTimestamp();

}  // namespace base
