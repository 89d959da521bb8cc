#include "base/win32_text.h"

#include <windows.h>

namespace base::win32 {

Result<std::wstring> Wide(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return Fail(Error::New("text contains a NUL character"));
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > 0x7fffffff) return Fail(Error::New("text is too long"));
  int size = static_cast<int>(utf8.size());
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return Fail(Error::New("text is not valid UTF-8"));
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n) != n) {
    return Fail(Error::New("text is not valid UTF-8"));
  }
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty() || utf16.size() > 0x7fffffff) return {};
  int size = static_cast<int>(utf16.size());
  int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Message(std::uint32_t code) {
  wchar_t* text = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (n > 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return fmt::format("system error {}", code);
  return Narrow(message);
}

Error CodeError(std::string_view call, std::uint32_t code) {
  if (code == ERROR_SUCCESS) return Error::New(fmt::format("{} failed", call));
  return Error::New(fmt::format("{}: {}", call, Message(code)));
}

Error LastError(std::string_view call) { return CodeError(call, ::GetLastError()); }

}  // namespace base::win32
