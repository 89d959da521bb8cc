/*
 * Applies the drive-letter rule: at least four characters, a letter, a colon, a separator, and no
 * later colon.
 */
#include "release/local.h"

namespace release {

bool IsLocalDrivePath(std::string_view p) {
  bool letter = !p.empty() && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (p.size() < 4 || !letter || p[1] != ':' || (p[2] != '\\' && p[2] != '/')) return false;
  return p.find(':', 2) == std::string_view::npos;
}

}  // namespace release
