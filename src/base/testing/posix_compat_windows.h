// Included into every test of the Windows build: the few POSIX calls tests use to set up
// their surroundings, on the Windows C runtime.
#pragma once

#include <direct.h>
#include <stdlib.h>
#include <string.h>

#include <string>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// For a std::filesystem::path's c_str(), which is wide on Windows.
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
  std::wstring wide(name, name + strlen(name));
  if (!overwrite && _wgetenv(wide.c_str()) != nullptr) return 0;
  return _wputenv_s(wide.c_str(), value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline char* mkdtemp(char* pattern) {
  if (_mktemp_s(pattern, strlen(pattern) + 1) != 0 || _mkdir(pattern) != 0) return nullptr;
  return pattern;
}
