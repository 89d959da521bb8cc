/*
 * Converts between UTF-8 text and std::filesystem::path by reading the same bytes as char8_t and
 * back. This makes the path's own UTF-8 conversions apply instead of the narrow encoding.
 */
#include "base/path.h"

namespace base {

std::filesystem::path PathFromUTF8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string PathToUTF8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace base
