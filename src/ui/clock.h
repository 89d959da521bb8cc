// The time the creator window's timers run on (rescan ticker, scan indicator, transient
// messages, scan deadline). The window uses the steady clock; tests move a fake one.
#pragma once

#include <chrono>
#include <utility>

#include "base/context.h"

namespace ui {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  // Waits until `until` (true) or until ctx ends first (false). Deadlines are taken
  // when a task is started, on the GUI thread, so a late-starting task waits no longer.
  virtual bool SleepUntil(const base::Context& ctx, TimePoint until) = 0;
  // A child of parent that ends at `deadline` on this clock.
  virtual std::pair<base::Context, base::CancelFunc> WithDeadline(const base::Context& parent, TimePoint deadline) = 0;
};

// The steady clock of the process.
Clock& steadyClock();

}  // namespace ui
