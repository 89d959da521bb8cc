// Window mode's support log: from the moment it is open, every line of the process log
// is appended to "support.log" in the user's cache folder, until the log is closed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace ui {

class supportLog {
 public:
  // Opens <cache>/tarlume-usb-creator/support.log and points the log at it; nullptr,
  // with the log left on standard error, when any step fails.
  static std::unique_ptr<supportLog> Open(const std::string& cacheDir);
  // Points the log back at standard error and closes the file.
  ~supportLog();
  supportLog(const supportLog&) = delete;
  supportLog& operator=(const supportLog&) = delete;

 private:
  explicit supportLog(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

// Opens for appending only, created owner-only (0600) when missing; nullptr on failure.
std::FILE* openAppendOwnerOnly(const std::string& path);

}  // namespace ui
