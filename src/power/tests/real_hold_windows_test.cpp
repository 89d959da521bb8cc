// The sleep hold through the real system call (under Wine in the cross-build lane).
#include <windows.h>
#include <powrprof.h>

#include <gtest/gtest.h>

#include "base/context.h"
#include "power/power.h"

namespace power {
namespace {

// Whether something keeps the system from sleeping, seen from a thread that holds nothing
// itself. Windows reports that for the whole system; Wine reports nothing there but keeps
// one execution state for the whole process, which a call without flags reads unchanged.
bool SleepHeld() {
  ULONG system = 0;
  if (CallNtPowerInformation(SystemExecutionState, nullptr, 0, &system, sizeof system) == 0 &&
      (system & ES_SYSTEM_REQUIRED) != 0) {
    return true;
  }
  EXECUTION_STATE process = SetThreadExecutionState(0);
  // Wine replaces a state without ES_CONTINUOUS even so: put it back.
  if ((process & ES_CONTINUOUS) == 0) SetThreadExecutionState(process);
  return (process & ES_CONTINUOUS) != 0 && (process & ES_SYSTEM_REQUIRED) != 0;
}

TEST(RealHoldTest, WorkRunsWhileSleepIsHeld) {
  int runs = 0;
  bool held = false;
  base::Error err = During(base::Context::Background(), [&] {
    ++runs;
    held = SleepHeld();
    return base::Error();
  });
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(held) << "the work ran without the hold";
}

}  // namespace
}  // namespace power
