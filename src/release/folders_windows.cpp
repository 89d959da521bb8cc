/*
 * Finds the cache root and makes and tests folders through the wide-character Windows API.
 */
#include <windows.h>

#include <string>

#include "base/process_text.h"
#include "base/win32_text.h"
#include "release/folders.h"

namespace release::folders {

base::Result<std::string> UserCacheDir() {
  auto local = base::GetEnv("LocalAppData");
  // An empty value counts as undefined.
  if (!local || local->empty()) return base::Fail(base::Error::New("%LocalAppData% is not defined"));
  return *local;
}

base::Error MakePrivate(const std::string& path) {
  // The folder inherits the user profile's access list, which admits only this user.
  auto wide = base::win32::Wide(path);
  if (!wide) return base::Errorf("mkdir {}: {}", path, wide.error());
  // Null security attributes give the default inherited access list. A folder that already exists
  // makes the call fail.
  if (!CreateDirectoryW(wide->c_str(), nullptr)) {
    return base::Error::New(fmt::format("mkdir {}: Windows error {}", path, GetLastError()));
  }
  return {};
}

bool Exists(const std::string& path) {
  auto wide = base::win32::Wide(path);
  // A path that cannot be converted counts as missing; any entry with attributes, file or folder,
  // counts as existing.
  return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace release::folders
