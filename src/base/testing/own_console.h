// Test support for the Windows build: a console of the test's own, which the programs it
// starts without other handles share, and the text its screen shows. The console is that of
// a waiting cmd started without a window: AllocConsole would give it a window, and Wine's
// desktop process, started for that window, may outlive the test with its output held open.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/win32_text.h"

namespace base::testing {

class OwnConsole {
 public:
  OwnConsole() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = nullptr;
    HANDLE said = nullptr;
    HANDLE says = nullptr;
    EXPECT_TRUE(::CreatePipe(&input, &holder_input_, &inherited, 0));
    EXPECT_TRUE(::CreatePipe(&said, &says, &inherited, 0));
    ::SetHandleInformation(holder_input_, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(said, HANDLE_FLAG_INHERIT, 0);
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    // It says "ready" once it runs, and so has its console, then waits for commands on its
    // input until that closes.
    std::wstring command = L"\"" + cmd + L"\" /q /k echo ready";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = says;
    startup.hStdError = says;
    PROCESS_INFORMATION process{};
    bool started = ::CreateProcessW(cmd.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                    nullptr, &startup, &process);
    EXPECT_TRUE(started) << ::GetLastError();
    ::CloseHandle(input);
    ::CloseHandle(says);
    if (!started) {
      ::CloseHandle(said);
      return;
    }
    holder_ = process.hProcess;
    ::CloseHandle(process.hThread);
    char ready[16];
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(said, ready, sizeof ready, &got, nullptr) && got > 0) << ::GetLastError();
    ::CloseHandle(said);
    ::FreeConsole();
    EXPECT_TRUE(::AttachConsole(process.dwProcessId)) << ::GetLastError();
    output_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, 0, nullptr);
    // Wide enough for a line with a long path to stay on one row.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    EXPECT_TRUE(::GetConsoleScreenBufferInfo(output_, &info)) << ::GetLastError();
    EXPECT_TRUE(::SetConsoleScreenBufferSize(output_, COORD{kColumns, info.dwSize.Y})) << ::GetLastError();
  }
  ~OwnConsole() {
    if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
    ::FreeConsole();
    // The end of its input ends the waiting cmd, and with it the console.
    ::CloseHandle(holder_input_);
    if (holder_ == nullptr) return;
    if (::WaitForSingleObject(holder_, kHolderEndMs) != WAIT_OBJECT_0) ::TerminateProcess(holder_, 1);
    ::CloseHandle(holder_);
  }
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  // The screen buffer, inheritable, to hand to a program as its standard output or error.
  HANDLE Output() const { return output_; }

  // The rows up to the cursor, without their trailing blanks.
  std::vector<std::string> Lines() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(output_, &info)) return {};
    std::vector<std::string> lines;
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      ::ReadConsoleOutputCharacterW(output_, row.data(), info.dwSize.X, COORD{0, y}, &got);
      std::wstring_view text(row.data(), got);
      while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
      lines.push_back(win32::Narrow(text));
    }
    return lines;
  }

 private:
  static constexpr SHORT kColumns = 400;
  static constexpr DWORD kHolderEndMs = 60'000;
  HANDLE holder_ = nullptr;
  HANDLE holder_input_ = nullptr;
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

}  // namespace base::testing
