// The process's command line and environment as UTF-8 text. On Windows both are taken
// in UTF-16 and converted once, since the narrow forms arrive in the ANSI code page and
// lose every character it lacks.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace base {

// The arguments after the program's name; `argc` and `argv` are main's, used as they are
// except on Windows.
std::vector<std::string> CommandLineArgs(int argc, char** argv);

// The variable's value; nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);

}  // namespace base
