/*
 * Windows-side wrappers around the conversions in base/unicode. Wide and Narrow copy between
 * char16_t and wchar_t strings, which are both 16 bits wide on Windows. The error helpers turn a
 * Win32 code into an Error that carries the system's message. Trailing line breaks, spaces and
 * periods are cut from that message.
 */
#include "base/win32_text.h"

#include <windows.h>

#include "base/try.h"
#include "base/unicode.h"

namespace base::win32 {

Result<std::wstring> Wide(std::string_view utf8) {
  std::u16string utf16 = TRY(UTF16FromUTF8(utf8));
  // Each 16-bit unit is copied unchanged, so surrogate pairs carry over intact.
  return std::wstring(utf16.begin(), utf16.end());
}

std::string Narrow(std::wstring_view utf16) { return UTF16ToUTF8(std::u16string(utf16.begin(), utf16.end())); }

std::string Message(std::uint32_t code) {
  wchar_t* text = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (n > 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  // For example, "Access is denied.\r\n" becomes "Access is denied", so the text reads well after
  // "call: ".
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  // This covers codes the system has no text for, and the case where FormatMessageW failed.
  if (message.empty()) return fmt::format("system error {}", code);
  return Narrow(message);
}

Error CodeError(std::string_view call, std::uint32_t code) {
  // Code zero means the failing call set no error.
  if (code == ERROR_SUCCESS) return Error::New(fmt::format("{} failed", call));
  return Error::New(fmt::format("{}: {}", call, Message(code)));
}

Error LastError(std::string_view call) { return CodeError(call, ::GetLastError()); }

}  // namespace base::win32
