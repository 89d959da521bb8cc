#include <windows.h>

#include <string>

#include "release/cache.h"

namespace release {

namespace {

base::Error LastError(const std::string& what) {
  DWORD code = GetLastError();
  return base::Error::New(fmt::format("{}: Windows error {}", what, code));
}

base::Result<std::wstring> Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return base::Fail(LastError("convert " + s + " to UTF-16"));
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

base::Result<std::uint64_t> AvailableSpace(const std::string& path) {
  auto wide = Wide(path);
  if (!wide) return base::Fail(wide.error());
  // Free bytes available to the caller, which honours disk quotas.
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(wide->c_str(), &available, nullptr, nullptr)) {
    return base::Fail(LastError("GetDiskFreeSpaceExW " + path));
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace release
