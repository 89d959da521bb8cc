/*
 * Measures the free disk space of a folder with GetDiskFreeSpaceExW.
 */
#include <windows.h>

#include <string>

#include "base/win32_text.h"
#include "release/cache.h"

namespace release {

namespace {

// Must run right after the failing call, since a later Windows call can replace the last error
// code.
base::Error LastError(const std::string& what) {
  DWORD code = GetLastError();
  return base::Error::New(fmt::format("{}: Windows error {}", what, code));
}

}  // namespace

base::Result<std::uint64_t> AvailableSpace(const std::string& path) {
  auto wide = base::win32::Wide(path);
  if (!wide) return base::Fail(base::Errorf("GetDiskFreeSpaceExW {}: {}", path, wide.error()));
  // Free bytes available to the caller, which honours disk quotas.
  ULARGE_INTEGER available{};
  // Only the space available to the caller is requested; total and overall free sizes are left
  // out.
  if (!GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr)) {
    return base::Fail(LastError("GetDiskFreeSpaceExW " + path));
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace release
