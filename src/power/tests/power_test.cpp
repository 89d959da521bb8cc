/*
 * Tests sleep prevention at two levels. during is driven by a fake acquire step, to check the
 * returned errors, how they are joined, whether the work ran inside the hold and whether the hold
 * was released. holdExecutionState is driven by a recorder of flags and threads, to check one set
 * and one let-go from a single thread other than the caller, a shared release result and the
 * let-go on drop. acquireOn then runs against a simulated machine's facade, including its failure
 * texts.
 */
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/tests/machine.h"
#include "power/power.h"

namespace power {
namespace {

const char* kPrefix = "could not prevent automatic sleep; check power settings before retrying: ";

// An acquire step that counts and can fail on either side.
struct FakeHold {
  base::Error acquireErr;
  base::Error releaseErr;
  base::CancelFunc cancelOnAcquire;
  bool cancel = false;
  int acquired = 0;
  int released = 0;
  Acquire step() {
    return [this](const base::Context&) -> base::Result<Release> {
      ++acquired;
      if (cancel) cancelOnAcquire();
      if (acquireErr) return base::Fail(acquireErr);
      // The release captures this, so the FakeHold must outlive every call of it. Each case's hold
      // lives across the whole during call.
      return Release([this] {
        ++released;
        return releaseErr;
      });
    };
  }
};

TEST(During, ErrorRules) {
  auto workErr = base::Error::New("write failed");
  auto releaseErr = base::Error::New("SetThreadExecutionState failed: boom");
  struct Case {
    const char* name;
    base::Error acquireErr, workResult, releaseErr;
    std::string text;
    int workCalls, releases;
  } cases[] = {
      {"all good", {}, {}, {}, "", 1, 1},
      {"acquire fails", base::Error::New("no hold"), {}, {}, std::string(kPrefix) + "no hold", 0, 0},
      {"work fails", {}, workErr, {}, "write failed", 1, 1},
      {"release fails", {}, {}, releaseErr, "SetThreadExecutionState failed: boom", 1, 1},
      {"both fail", {}, workErr, releaseErr, "write failed\nSetThreadExecutionState failed: boom", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHold hold;
    hold.acquireErr = c.acquireErr;
    hold.releaseErr = c.releaseErr;
    int calls = 0;
    bool held = false;
    auto err = during(base::Context::Background(), hold.step(), [&] {
      ++calls;
      // Sampled inside the work: exactly one acquire and no release yet means the hold surrounds
      // the work.
      held = hold.acquired == 1 && hold.released == 0;
      return c.workResult;
    });
    EXPECT_EQ(err.message(), c.text);
    EXPECT_EQ(calls, c.workCalls);
    EXPECT_EQ(held, c.workCalls == 1) << "the work runs inside the hold";
    EXPECT_EQ(hold.released, c.releases);
    if (c.workResult) {
      EXPECT_TRUE(base::Is(err, c.workResult));
    }
    // The acquire error must stay matchable under the added prefix, not only appear in the text.
    if (c.acquireErr) {
      EXPECT_TRUE(base::Is(err, c.acquireErr));
    }
  }
}

TEST(During, CancelledBeforeStartTakesNoHold) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancelled before during is called, so its first context check returns before any acquire.
  cancel();
  FakeHold hold;
  bool ran = false;
  auto err = during(ctx, hold.step(), [&] {
    ran = true;
    return base::Error{};
  });
  EXPECT_TRUE(base::Is(err, base::ErrCanceled));
  EXPECT_EQ(hold.acquired, 0);
  EXPECT_FALSE(ran);
}

TEST(During, CancelledWhileAcquiringSkipsWorkButReleases) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  FakeHold hold;
  hold.cancel = true;
  hold.cancelOnAcquire = cancel;
  hold.releaseErr = base::Error::New("release failed");
  bool ran = false;
  auto err = during(ctx, hold.step(), [&] {
    ran = true;
    return base::Error{};
  });
  // The cancellation found after acquiring takes the work's place in the join, so it comes before
  // the release error.
  EXPECT_EQ(err.message(), "context canceled\nrelease failed");
  EXPECT_TRUE(base::Is(err, base::ErrCanceled));
  EXPECT_FALSE(ran);
  EXPECT_EQ(hold.released, 1);
}

// Records each flags value and its calling thread under mu. failOn is the zero-based index of the
// call that fails, and -1 matches none.
struct Recorder {
  std::mutex mu;
  std::vector<std::uint32_t> flags;
  std::vector<std::thread::id> threads;
  int failOn = -1;
  std::function<base::Error(std::uint32_t)> set() {
    return [this](std::uint32_t f) -> base::Error {
      std::lock_guard lock(mu);
      flags.push_back(f);
      threads.push_back(std::this_thread::get_id());
      if (static_cast<int>(flags.size()) - 1 == failOn) return base::Error::New("SetThreadExecutionState failed: no");
      return {};
    };
  }
};

TEST(HoldExecutionState, SetsAndLetsGoFromOneThreadOnce) {
  Recorder rec;
  auto release = holdExecutionState(rec.set());
  ASSERT_TRUE(release);
  // Called twice, yet the flags show one let-go, because the second call returns the stored
  // result.
  EXPECT_FALSE((*release)());
  EXPECT_FALSE((*release)());
  std::lock_guard lock(rec.mu);
  ASSERT_EQ(rec.flags, (std::vector<std::uint32_t>{0x80000001, 0x80000000}));
  EXPECT_EQ(rec.threads[0], rec.threads[1]);
  // The dedicated holder thread, not the test's own, made both calls.
  EXPECT_NE(rec.threads[0], std::this_thread::get_id());
}

TEST(HoldExecutionState, FailedSetMakesOneCall) {
  Recorder rec;
  rec.failOn = 0;
  auto release = holdExecutionState(rec.set());
  ASSERT_FALSE(release);
  EXPECT_EQ(release.error().message(), "SetThreadExecutionState failed: no");
  // Only the set was made: after a failed set the holder thread returns and never sends the
  // let-go.
  EXPECT_EQ(rec.flags.size(), 1u);
}

TEST(HoldExecutionState, ReleaseResultIsKeptAndSharedAcrossThreads) {
  Recorder rec;
  // Index 1 is the let-go, so the one release attempt fails and every caller must see that
  // failure.
  rec.failOn = 1;
  auto release = holdExecutionState(rec.set());
  ASSERT_TRUE(release);
  std::vector<std::thread> callers;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      if ((*release)()) ++failures;
    });
  }
  for (auto& t : callers) t.join();
  // Four failures from two calls show that the single let-go's result is shared by every caller.
  EXPECT_EQ(failures, 4);
  EXPECT_EQ(rec.flags.size(), 2u);
}

TEST(HoldExecutionState, DroppedUnusedLetsGo) {
  Recorder rec;
  { ASSERT_TRUE(holdExecutionState(rec.set())); }
  EXPECT_EQ(rec.flags, (std::vector<std::uint32_t>{0x80000001, 0x80000000}));
}

TEST(Acquire, HoldsThroughTheFacadeFromOneThread) {
  device::testing::Machine machine(device::testing::basicMachine());
  auto err = during(
      base::Context::Background(), [&](const base::Context&) { return acquireOn(machine.api()); },
      [] { return base::Error{}; });
  EXPECT_FALSE(err) << err.message();
  auto states = machine.api().ExecutionStates();
  // The simulated facade records each execution state it is given with the thread that set it.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].second, 0x80000001u);
  EXPECT_EQ(states[1].second, 0x80000000u);
  EXPECT_EQ(states[0].first, states[1].first);
}

TEST(Acquire, FailureTexts) {
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {0,
       "could not prevent automatic sleep; check power settings before retrying: "
       "SetThreadExecutionState failed: no error code was set"},
      {87,
       "could not prevent automatic sleep; check power settings before retrying: "
       "SetThreadExecutionState failed: The parameter is incorrect."},
  };
  for (const auto& c : cases) {
    device::testing::json m = device::testing::basicMachine();
    // A zero code takes the branch that reports no code was set. A nonzero one is turned into a
    // message through win32::Failure.
    m["fail"] = {{{"call", "SetThreadExecutionState"}, {"error", c.error}}};
    device::testing::Machine machine(m);
    bool ran = false;
    auto err = during(
        base::Context::Background(), [&](const base::Context&) { return acquireOn(machine.api()); },
        [&] {
          ran = true;
          return base::Error{};
        });
    EXPECT_EQ(err.message(), c.text);
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace power
