/*
 * Tests the cancellable context: a background root that never ends, cancellation passed from
 * parent to child, a deadline error kept apart from a cancel error, children bounded by a parent's
 * earlier deadline, and done callbacks. Each derived context comes with its own cancel function,
 * and the first reason a context ends is the one it keeps.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace base {
namespace {

using namespace std::chrono_literals;

// WaitFor returns whether the context ended; the background context reaches its 1ms limit still
// running, so it yields false.
TEST(ContextTest, BackgroundNeverEnds) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());
  EXPECT_FALSE(bg.WaitFor(1ms));
}

TEST(ContextTest, CancelTextsAndPropagation) {
  auto [parent, cancel] = WithCancel(Context::Background());
  auto [child, child_cancel] = WithTimeout(parent, 1h);
  EXPECT_FALSE(child.Err());
  cancel();
  EXPECT_EQ(parent.Err().message(), "context canceled");
  EXPECT_TRUE(Is(child.Err(), ErrCanceled));
  cancel();  // a second call changes nothing
  EXPECT_TRUE(Is(parent.Err(), ErrCanceled));
  // A child of an ended parent starts ended.
  auto [late, late_cancel] = WithCancel(parent);
  EXPECT_TRUE(Is(late.Err(), ErrCanceled));
}

TEST(ContextTest, DeadlineExceeded) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  // The 20ms deadline passes long before the 5s limit, so WaitFor returns true once the deadline
  // ends the context.
  EXPECT_TRUE(ctx.WaitFor(5s));
  EXPECT_EQ(ctx.Err().message(), "context deadline exceeded");
  cancel();  // cancelling afterwards keeps the first reason
  EXPECT_TRUE(Is(ctx.Err(), ErrDeadlineExceeded));
}

TEST(ContextTest, ChildInheritsEarlierDeadline) {
  auto [parent, pc] = WithTimeout(Context::Background(), 10ms);
  auto [child, cc] = WithTimeout(parent, 1h);
  ASSERT_TRUE(child.Deadline());
  // The parent's 10ms deadline is earlier than the child's 1h, so the child takes the parent's
  // deadline rather than its own.
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  child.Wait();
  EXPECT_TRUE(Is(child.Err(), ErrDeadlineExceeded));
}

TEST(ContextTest, OnDoneRunsOnceAndUnregisters) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> fired{0}, dropped{0};
  // reg stays alive to the end of the test, while gone's registration is destroyed at the end of
  // the inner block, which is why its callback never runs.
  auto reg = ctx.OnDone([&] { ++fired; });
  {
    auto gone = ctx.OnDone([&] { ++dropped; });
  }
  // Cancelling from a second thread and then again here must still run each live callback exactly
  // once.
  std::thread t([&, c = cancel] { c(); });
  t.join();
  cancel();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dropped, 0);
  int now = 0;
  // Registering on a context that has already ended runs the callback before OnDone returns.
  auto immediate = ctx.OnDone([&] { ++now; });
  EXPECT_EQ(now, 1);
}

TEST(ContextTest, DeadlineFiresCallbackWithoutPolling) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 10ms);
  std::atomic<bool> fired{false};
  auto reg = ctx.OnDone([&] { fired = true; });
  // Nothing here calls Err or Wait, so the 10ms deadline has to fire the callback by itself; the
  // loop gives it up to 500 × 10ms, about 5s.
  for (int i = 0; i < 500 && !fired; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace base
