// The sleep hold through the real system call (under Wine in the cross-build lane).
#include <gtest/gtest.h>

#include "base/context.h"
#include "power/power.h"

namespace power {
namespace {

TEST(RealHoldTest, WorkRunsWhileSleepIsHeld) {
  int runs = 0;
  base::Error err = During(base::Context::Background(), [&] {
    ++runs;
    return base::Error();
  });
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace power
