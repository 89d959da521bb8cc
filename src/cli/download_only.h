// Download-only mode: authenticate the stable release, download and check its ISO into a
// folder, and report on the console without touching any drive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

// Prints "<stage>: <n>%" each time the percentage, rounded down to a multiple of 5,
// differs from the last one printed by this printer.
class ProgressPrinter {
 public:
  explicit ProgressPrinter(std::FILE* out = stdout) : out_(out) {}
  void operator()(std::string_view stage, std::int64_t done, std::int64_t total);

 private:
  std::FILE* out_;
  std::int64_t last_percent_ = -1;
};

// The whole mode; returns the process exit status (0, or 1 after one dated error line).
// Ctrl-C, SIGTERM or closing the console cancels it: no partial image stays behind.
int RunDownloadOnly(const std::string& folder);

}  // namespace cli
