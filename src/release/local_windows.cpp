#include <windows.h>

#include <cctype>

#include "base/win32_text.h"
#include "release/local.h"

namespace release {

const base::Error ErrImageNotLocalFile = base::Error::New("the Korvale image must be a local file");

bool IsLocalPath(const std::string& path) {
  // "X:\..." only: device ("\\.\"), long ("\\?\"), UNC and pipe paths are refused, and so
  // are relative paths, which a process started elsewhere would resolve differently.
  if (path.size() < 4 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      (path[2] != '\\' && path[2] != '/') || path.find(':', 2) != std::string::npos) {
    return false;
  }
  auto root = base::win32::Wide(path.substr(0, 2) + "\\");
  if (!root) return false;
  UINT type = ::GetDriveTypeW(root->c_str());
  return type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

}  // namespace release
