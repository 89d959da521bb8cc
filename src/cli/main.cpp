// Entry point: parses the command line and runs one of the three modes.
#include <cstdio>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/log.h"
#include "base/process_text.h"
#include "cli/console.h"
#include "cli/dll_search.h"
#include "cli/download_only.h"
#include "cli/window_mode.h"
#include "worker/serve.h"

namespace {

// Worker mode: hand the request file to the worker server.
int RunWorker(const std::string& request_path) { return worker::Main(request_path); }

}  // namespace

int main(int argc, char** argv) {
  cli::RestrictDllSearchPath();
  // This runs before flags are parsed, so help and flag errors reach the console that started the
  // window program.
  cli::AttachConsoleIfAny();
  base::FlagSet flags("tarlume-usb-creator");
  bool* dry_run = flags.Bool("dry-run", false, "practice without accessing physical disks");
  std::string* worker = flags.String("worker", "", "privileged worker request");
  std::string* download_only =
      flags.String("download-only", "",
                   "verify the signed release and download its ISO into this directory without accessing USB drives");
  std::vector<std::string> args = base::CommandLineArgs(argc, argv);
  // Help ends with status 0 and bad flags with status 2 before any mode runs, as the command-line
  // tests expect.
  if (auto outcome = flags.Parse(args); outcome != base::FlagSet::Outcome::kOk) {
    return base::FlagSet::ExitStatus(outcome);
  }
  // The order sets the precedence: a non-empty download folder wins over -worker, and an empty
  // -download-only= falls through to the next check.
  if (!download_only->empty()) return cli::RunDownloadOnly(*download_only);
  if (!worker->empty()) return RunWorker(*worker);
  // Only window mode lets the console go; the console modes keep it for their output and for
  // Ctrl-C.
  cli::DetachConsole();
  return cli::RunWindow(*dry_run);
}
