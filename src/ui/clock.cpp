/*
 * Supplies the real clock: one process-wide steady-clock instance, whose waits and deadlines come
 * from the context library.
 */
#include "ui/clock.h"

namespace ui {
namespace {

class steady final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  // The negation turns WaitUntil's report that the context ended into a report that the time was
  // reached.
  bool SleepUntil(const base::Context& ctx, TimePoint until) override { return !ctx.WaitUntil(until); }
  std::pair<base::Context, base::CancelFunc> WithDeadline(const base::Context& parent, TimePoint deadline) override {
    return base::WithDeadline(parent, deadline);
  }
};

}  // namespace

Clock& steadyClock() {
  static steady clock;
  return clock;
}

}  // namespace ui
