/*
 * Tests WaitGroup: Wait returns after every task started by Go or counted by Add has finished, and
 * the group can be used again.
 */
#include "base/wait_group.h"

#include <gtest/gtest.h>

#include <atomic>

namespace base {
namespace {

TEST(WaitGroupTest, WaitsForEveryTask) {
  std::atomic<int> done{0};
  WaitGroup wg;
  for (int i = 0; i < 16; ++i) wg.Go([&] { ++done; });
  wg.Wait();
  EXPECT_EQ(done, 16);
  // After Wait returns, the same group accepts new work.
  wg.Go([&] { ++done; });  // reusable after a wait
  wg.Wait();
  EXPECT_EQ(done, 17);
}

TEST(WaitGroupTest, AddAndDoneCountExternalWork) {
  WaitGroup wg;
  wg.Add(2);
  std::atomic<int> n{0};
  std::thread a([&] {
    ++n;
    wg.Done();
  });
  std::thread b([&] {
    ++n;
    wg.Done();
  });
  // Wait returns after both Done calls.
  wg.Wait();
  EXPECT_EQ(n, 2);
  a.join();
  b.join();
}

}  // namespace
}  // namespace base
