// tarlume-usb-creator.com, the console launcher shipped beside tarlume-usb-creator.exe.
// The program is a window program, which cmd and PowerShell do not wait for; for the bare
// name both pick this console program first, which runs the program on the same console
// with its own standard handles, waits for it and ends with its status.
#include <windows.h>

#include <string>
#include <string_view>

namespace {

// The status when the program cannot be started at all, as download-only mode's failures.
constexpr DWORD kNotStartedStatus = 1;

// Ctrl-C and Ctrl-Break reach the program too, on the same console, and it decides what
// they mean (download-only mode cancels and ends with status 1); this launcher waits for
// that status. A handler rather than SetConsoleCtrlHandler(nullptr, TRUE): that setting is
// inherited and would keep Ctrl-C from the program as well.
BOOL WINAPI KeepWaiting(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

// This launcher's own path, however long.
std::wstring ModulePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The program is this launcher's own path with ".exe" for its extension: the one beside
// it, never one found on PATH or in the current folder, where anyone may have put one.
std::wstring ProgramPath() {
  std::wstring path = ModulePath();
  std::size_t dot = path.find_last_of(L".\\/");
  if (dot == std::wstring::npos || path[dot] != L'.') return {};
  return path.substr(0, dot) + L".exe";
}

// What follows the program name on a command line, exactly as typed (quotes, blanks and
// all). The name ends where CommandLineToArgvW ends it: at the closing quote of a quoted
// name, otherwise at the first blank.
std::wstring_view Arguments(std::wstring_view line) {
  std::size_t end = 0;
  if (line.starts_with(L'"')) {
    std::size_t close = line.find(L'"', 1);
    end = close == std::wstring_view::npos ? line.size() : close + 1;
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = line.size();
  }
  return line.substr(end);
}

// An inheritable copy of a standard handle for the program; none when there is none.
HANDLE InheritableCopy(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, handle, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
  return copy;
}

// One line on standard error: wide on a console, UTF-8 into a file or pipe. Converted here
// rather than through base, whose objects would take this small program to megabytes and
// more system libraries.
void Complain(std::wstring_view text) {
  HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(err, &mode)) {
    ::WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  ::WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace

int main() {
  ::SetConsoleCtrlHandler(KeepWaiting, TRUE);
  std::wstring program = ProgramPath();
  std::wstring command = L"\"" + program + L"\"" + std::wstring(Arguments(::GetCommandLineW()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableCopy(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableCopy(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableCopy(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  bool started = !program.empty() && ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                                      nullptr, nullptr, &startup, &process);
  DWORD error = ::GetLastError();
  for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (copy != nullptr) ::CloseHandle(copy);
  }
  if (!started) {
    Complain(L"cannot start " + program + L" (Windows error " + std::to_wstring(error) +
             L"): this launcher runs the program beside it\r\n");
    return static_cast<int>(kNotStartedStatus);
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = kNotStartedStatus;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
