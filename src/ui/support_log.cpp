/*
 * Creates the log folder under the cache directory one path component at a time, opens support.log
 * for appending and sends the process log to it. The destructor moves the log output away before
 * closing the file, so no line goes to a closed file.
 */
#include "ui/support_log.h"

#include <filesystem>

#include "base/log.h"
#include "base/path.h"
#include "release/folders.h"

namespace ui {

std::unique_ptr<supportLog> supportLog::Open(const std::string& cacheDir) {
  namespace fs = std::filesystem;
  fs::path folder = base::PathFromUTF8(cacheDir) / "tarlume-usb-creator";
  // Every missing folder on the way is made private, not only the last one.
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (release::folders::Exists(base::PathToUTF8(partial))) continue;
    if (release::folders::MakePrivate(base::PathToUTF8(partial))) return nullptr;
  }
  std::FILE* file = openAppendOwnerOnly(base::PathToUTF8(folder / "support.log"));
  if (!file) return nullptr;
  base::SetLogOutput(file);
  return std::unique_ptr<supportLog>(new supportLog(file));
}

supportLog::~supportLog() {
  base::SetLogOutput(nullptr);
  (void)std::fclose(file_);
}

}  // namespace ui
