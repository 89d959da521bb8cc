// Paths to and from UTF-8 text, the form every path takes in this program. A path made
// from narrow text is read in the ANSI code page on Windows, so every conversion goes
// through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

std::filesystem::path PathFromUTF8(std::string_view utf8);
std::string PathToUTF8(const std::filesystem::path& path);

}  // namespace base
