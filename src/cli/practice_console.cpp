#include "cli/practice_console.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/context.h"
#include "base/log.h"
#include "device/mock.h"
#include "imaging/engine.h"
#include "ui/practice.h"

namespace cli {

namespace {

// One line per stage, then one each time the percentage passes a multiple of 5.
class StagePrinter {
 public:
  void operator()(std::string_view stage, std::int64_t done, std::int64_t total) {
    std::int64_t percent = total > 0 ? done * 100 / total / 5 * 5 : 0;
    if (stage == stage_ && percent == percent_) return;
    stage_ = stage;
    percent_ = percent;
    std::fputs(fmt::format("{}: {}%\n", stage, percent).c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::string stage_;
  std::int64_t percent_ = -1;
};

}  // namespace

int RunPracticeConsole() {
  std::fputs("Practice mode: writing a practice image to a simulated USB drive; no physical disk is touched.\n",
             stdout);
  auto drive = device::NewMock();
  if (!drive) {
    base::Log(drive.error().message());
    return 1;
  }
  base::Context ctx = base::Context::Background();
  base::Error err;
  if (auto found = (*drive)->Discover(ctx); !found || found->empty()) {
    err = found ? base::Error::New("the simulated drive was not found") : found.error();
  } else {
    StagePrinter printer;
    err = ui::practice(ctx, *drive, found->front(), std::ref(printer));
  }
  // The run's own outcome stands; a simulated drive left behind is only worth a line.
  if (base::Error dispose = (*drive)->Dispose()) base::Log(dispose.message());
  if (err) {
    base::Log(err.message());
    return 1;
  }
  std::fputs("Practice USB written and verified.\n", stdout);
  return 0;
}

}  // namespace cli
