// Test support for the Windows build: whether the tests run under Wine, which keeps no
// access lists on files (it answers every query with a default one), and the Windows form
// of a path the build gives in the build machine's form.
#pragma once

#include <windows.h>

#include <string>

namespace base::testing {

inline bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine shows the build machine's "/" as drive Z:.
inline std::wstring WindowsPath(std::string path) {
  if (path.starts_with('/')) path = "Z:" + path;
  std::wstring out;
  for (char c : path) out.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace base::testing
