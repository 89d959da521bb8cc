#include <windows.h>

#include "base/win32_text.h"
#include "cli/message_box.h"

namespace cli {

void ShowErrorBox(const std::string& caption, const std::string& text) {
  // Texts are the program's own UTF-8; a text that does not convert still gets a box.
  std::wstring wide_caption = base::win32::Wide(caption).value_or(L"");
  std::wstring wide_text = base::win32::Wide(text).value_or(L"");
  // Foreground: nothing else of the program is on screen to bring it forward.
  ::MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace cli
