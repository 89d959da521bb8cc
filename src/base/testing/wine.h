// Test support for the Windows build: whether the tests run under Wine, which keeps no
// access lists on files (it answers every query with a default one).
#pragma once

#include <windows.h>

namespace base::testing {

inline bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace base::testing
