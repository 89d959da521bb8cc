#include <windows.h>

#include <cstdlib>
#include <string>

#include "release/folders.h"

namespace release::folders {

namespace {

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

}  // namespace

base::Result<std::string> UserCacheDir() {
  const wchar_t* local = _wgetenv(L"LocalAppData");
  if (!local || !*local) return base::Fail(base::Error::New("%LocalAppData% is not defined"));
  return Narrow(local);
}

base::Error MakePrivate(const std::string& path) {
  // The folder inherits the user profile's access list, which admits only this user.
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr)) {
    return base::Error::New(fmt::format("mkdir {}: Windows error {}", path, GetLastError()));
  }
  return {};
}

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace release::folders
