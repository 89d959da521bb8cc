/*
 * Sorts Windows paths into local, elsewhere or neither by their form and by the type of their
 * drive.
 */
#include <windows.h>

#include <cctype>

#include "base/win32_text.h"
#include "release/local.h"

namespace release {

const base::Error ErrImageNotLocalFile = base::Error::New("the Korvale image must be a local file");

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Remote, missing and unknown drives are refused; any other type, such as fixed or removable,
// counts as local.
bool IsLocalDrive(char letter) {
  auto root = base::win32::Wide(std::string{letter, ':', '\\'});
  if (!root) return false;
  UINT type = ::GetDriveTypeW(root->c_str());
  return type != DRIVE_REMOTE && type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

}  // namespace

bool IsLocalPath(const std::string& path) { return IsLocalDrivePath(path) && IsLocalDrive(path[0]); }

// A relative path such as "dir\x" matches neither test, so it is neither local nor elsewhere.
bool IsElsewhere(const std::string& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return true;
  return HasDriveLetter(path) && !IsLocalDrive(path[0]);
}

}  // namespace release
