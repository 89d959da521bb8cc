#include <cstdio>

#include "base/win32_text.h"
#include "ui/support_log.h"

namespace ui {

// Windows files carry no POSIX mode bits: the folder's private access covers the file.
std::FILE* openAppendOwnerOnly(const std::string& path) {
  auto wide = base::win32::Wide(path);
  if (!wide) return nullptr;
  return ::_wfopen(wide->c_str(), L"ab");
}

}  // namespace ui
