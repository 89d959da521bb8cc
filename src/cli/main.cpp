// Entry point: parses the command line and runs one of the three modes.
#include <cstdio>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/log.h"

int main(int argc, char** argv) {
  base::FlagSet flags("tarlume-usb-creator");
  bool* dry_run = flags.Bool("dry-run", false, "practice without accessing physical disks");
  std::string* worker = flags.String("worker", "", "privileged worker request");
  std::string* download_only = flags.String(
      "download-only", "", "verify the signed release and download its ISO into this directory without accessing USB drives");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (auto outcome = flags.Parse(args); outcome != base::FlagSet::Outcome::kOk) {
    return base::FlagSet::ExitStatus(outcome);
  }
  (void)dry_run;
  if (!download_only->empty()) {
    base::Log("download-only mode is not available in this build");
    return 1;
  }
  if (!worker->empty()) {
    std::fputs("worker mode is not available in this build\n", stderr);
    return 1;
  }
  base::Log("the window is not available in this build");
  return 1;
}
