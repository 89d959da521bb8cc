#include <io.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/text_output.h"
#include "base/unicode.h"

namespace base {

namespace {

// The character device behind the stream, which may be a console; none for a file, a
// pipe, or a window program's stream that leads nowhere.
HANDLE CharDevice(std::FILE* out) {
  int fd = ::_fileno(out);
  if (fd < 0) return nullptr;
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_CHAR) return nullptr;
  return handle;
}

// The text with CR LF line ends, as a text-mode stream writes them, in UTF-16; nothing for
// text that is not UTF-8 (or holds a NUL), which has no exact wide form.
std::optional<std::u16string> ConsoleText(std::string_view text) {
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  auto wide = UTF16FromUTF8(lines);
  if (!wide) return std::nullopt;
  return std::move(*wide);
}

// False when the device is no console (NUL) and nothing was written. Asking GetConsoleMode
// first would not do: it needs read access, which a stream opened on CONOUT$ for writing
// lacks.
bool WriteToConsole(HANDLE device, std::u16string_view text) {
  bool wrote = false;
  while (!text.empty()) {
    DWORD written = 0;
    if (!::WriteConsoleW(device, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
      break;
    }
    wrote = true;
    text.remove_prefix(written);
  }
  return wrote;
}

}  // namespace

void WriteText(std::FILE* out, std::string_view text) {
  HANDLE device = CharDevice(out);
  auto wide = device != nullptr ? ConsoleText(text) : std::nullopt;
  // What the stream still holds was written first.
  std::fflush(out);
  if (wide && WriteToConsole(device, *wide)) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace base
