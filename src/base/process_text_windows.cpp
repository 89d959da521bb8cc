/*
 * Reads the command line and environment in UTF-16 and narrows each string with win32::Narrow.
 * CommandLineArgs splits the wide command line, skips the program name at index zero and frees the
 * array; a line that cannot be split gives no arguments. GetEnv gives nothing when the name cannot
 * be widened.
 */
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "base/process_text.h"
#include "base/win32_text.h"

namespace base {

std::vector<std::string> CommandLineArgs(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::optional<std::string> GetEnv(const char* name) {
  auto wide_name = win32::Wide(name);
  if (!wide_name) return std::nullopt;
  const wchar_t* value = ::_wgetenv(wide_name->c_str());
  if (value == nullptr) return std::nullopt;
  return win32::Narrow(value);
}

}  // namespace base
