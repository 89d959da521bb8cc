/*
 * Tests the TRY macro with an Error operand, a value Result and a void Result, each inside
 * functions that return Error or Result<int>. Each case checks that a failure returns the very
 * same error at once and that success carries on. Also tests that ScopeGuard runs on scope exit
 * unless dismissed.
 */
#include "base/try.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/scope_guard.h"

namespace base {
namespace {

// One shared error lets each case check with SameAs that TRY passed on this exact error.
const Error kBroken = Error::New("broken");

// calls counts how many times an operand runs; reached counts the work done after TRY.
struct Steps {
  int calls = 0;
  int reached = 0;
  Error Step(bool fail) {
    ++calls;
    return fail ? kBroken : Error();
  }
  Result<std::unique_ptr<int>> Make(bool fail) {
    ++calls;
    if (fail) return Fail(kBroken);
    return std::make_unique<int>(7);
  }
  Result<void> Nothing(bool fail) {
    ++calls;
    if (fail) return Fail(kBroken);
    return {};
  }

  // Each kind of operand, inside each kind of enclosing function.
  Error StepInError(bool fail) {
    TRY(Step(fail));
    ++reached;
    return {};
  }
  Result<int> StepInResult(bool fail) {
    TRY(Step(fail));
    ++reached;
    return 1;
  }
  Error MakeInError(bool fail) {
    // The operand is a temporary, so TRY moves the move-only unique_ptr out rather than copying
    // it.
    std::unique_ptr<int> made = TRY(Make(fail));
    reached += *made;
    return {};
  }
  Result<int> MakeInResult(bool fail) {
    auto made = TRY(Make(fail));
    reached += *made;
    return *made;
  }
  Error NothingInError(bool fail) {
    TRY(Nothing(fail));
    ++reached;
    return {};
  }
};

// Turns a Result into an Error, so every case can be checked the same way.
template <typename T>
Error Outcome(const Result<T>& r) {
  return r ? Error() : r.error();
}

TEST(TryTest, ReturnsTheSameErrorOrCarriesOn) {
  struct Case {
    const char* name;
    Error (*run)(Steps&, bool);
    int reached_on_success;
  };
  const Case cases[] = {
      {"error in error", [](Steps& s, bool f) { return s.StepInError(f); }, 1},
      {"error in result", [](Steps& s, bool f) { return Outcome(s.StepInResult(f)); }, 1},
      {"value in error", [](Steps& s, bool f) { return s.MakeInError(f); }, 7},
      {"value in result", [](Steps& s, bool f) { return Outcome(s.MakeInResult(f)); }, 7},
      {"void result in error", [](Steps& s, bool f) { return s.NothingInError(f); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Steps failing;
    Error err = c.run(failing, true);
    // On failure, the same error comes back, nothing after TRY runs, and the operand is evaluated
    // only once.
    EXPECT_TRUE(err.SameAs(kBroken));
    EXPECT_EQ(failing.reached, 0);
    EXPECT_EQ(failing.calls, 1);

    Steps passing;
    EXPECT_FALSE(c.run(passing, false));
    // On success the code after TRY runs, adding 1, or the 7 that Make produced.
    EXPECT_EQ(passing.reached, c.reached_on_success);
    EXPECT_EQ(passing.calls, 1);
  }
}

TEST(ScopeGuardTest, RunsOnEveryExitUnlessDismissed) {
  int runs = 0;
  {
    ScopeGuard guard([&runs] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  {
    // Dismiss stops the callback, so the count stays at one.
    ScopeGuard guard([&runs] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace base
